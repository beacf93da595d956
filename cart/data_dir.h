#pragma once

#include <QString>

// The folder that holds the data the programs read at run time: mapper/
// (the mapper scripts) and data/ (the No-Intro DATs).
//
// In a build tree (and a portable copy) it is the program's own folder;
// installed, the programs sit in <prefix>/bin and the data in
// <prefix>/share/mdreader. The folder beside the program wins when it has
// mapper/; otherwise the installed folder is taken when it exists; otherwise
// the program's folder, so that a missing script is reported where the
// scripts were looked for first.
QString data_dir_for(const QString &programDir);

// data_dir_for(QCoreApplication::applicationDirPath()); needs the
// application object.
QString program_data_dir();

// The user's base folders, by the XDG base directory rules as written:
// $XDG_DATA_HOME, $XDG_CONFIG_HOME or $XDG_CACHE_HOME when it is an absolute
// path, else $HOME/.local/share, $HOME/.config or $HOME/.cache when HOME is
// one. A relative value counts as unset. Empty when the environment names
// neither: nothing is then read from or made in a guessed folder (Qt's
// fallback for an unset HOME is the root, which made "//.cache").
enum class UserBase { Data, Config, Cache };
QString user_base_dir(UserBase base);
// Why user_base_dir(base) is empty, for a line that says what could not be
// done: "neither XDG_CACHE_HOME nor HOME names an absolute folder".
QString user_base_missing(UserBase base);
