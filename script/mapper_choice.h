#pragma once
// Which mapper script serves which mapper type, and where it lives: the
// "mapper" folder beside the program.

#include <QString>

// "normal.nut" for type 0, "ssf2.nut" for type 1, "homebrew.nut" for any other.
QString mapper_script_file(int mapperType);

// programDir + "/mapper/" + the script file, joined as plain text.
// programDir is QCoreApplication::applicationDirPath() (no trailing separator).
QString mapper_script_path(const QString &programDir, int mapperType);
