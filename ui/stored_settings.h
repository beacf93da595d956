#pragma once
// Where the window keeps what the user chose for the next start:
// $XDG_CONFIG_HOME/mdreader/mdreader.conf (~/.config/mdreader/mdreader.conf).

#include <QString>

// Empty when the environment names no such folder (user_base_dir): the
// choices are then neither read nor kept.
QString stored_settings_path();
