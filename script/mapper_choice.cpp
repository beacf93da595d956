/*
 * Turns a mapper type into its script's file name and path by text alone; whether the file exists
 * is not checked.
 */
#include "script/mapper_choice.h"

QString mapper_script_file(int mapperType)
{
    switch (mapperType) {
    case 0:
        return QStringLiteral("normal.nut");
    case 1:
        return QStringLiteral("ssf2.nut");
    default:
        return QStringLiteral("homebrew.nut");
    }
}

QString mapper_script_path(const QString &programDir, int mapperType)
{
    return programDir + QStringLiteral("/mapper/") + mapper_script_file(mapperType);
}
