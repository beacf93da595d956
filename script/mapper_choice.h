#pragma once
// Which mapper script serves which mapper type, and where it lives: the
// "mapper" folder of the program's data folder (beside the program, or
// <prefix>/share/mdreader when installed).

#include <QString>

// "normal.nut" for type 0, "ssf2.nut" for type 1, "homebrew.nut" for any other.
QString mapper_script_file(int mapperType);

// programDir + "/mapper/" + the script file, joined as plain text.
// programDir is the data folder, program_data_dir() (no trailing separator).
QString mapper_script_path(const QString &programDir, int mapperType);
