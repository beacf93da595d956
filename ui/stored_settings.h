#pragma once
// Where the window keeps what the user chose for the next start:
// $XDG_CONFIG_HOME/mdreader/mdreader.conf (~/.config/mdreader/mdreader.conf).

#include <QString>

QString stored_settings_path();
