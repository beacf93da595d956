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
