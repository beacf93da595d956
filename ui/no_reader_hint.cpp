/*
 * Builds the hint afresh on every call, with the scanned-volumes line's first letter raised so
 * that it reads as a sentence.
 */
#include "ui/no_reader_hint.h"

#include "workers/volumes_scanned.h"

#include <QCoreApplication>

QStringList no_reader_hint_lines()
{
    QString scanned = volumes_scanned_line();
    scanned[0] = scanned[0].toUpper();
    return {QCoreApplication::translate("NoReaderHint",
                                        "Plug the reader in and wait until its drive is mounted, then try again."),
            scanned};
}
