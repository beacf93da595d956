/*
 * Builds the lines that explain a failed search for a reader. Each volume the platform lists is
 * shown by its root, marked when it isn't removable, and a closing line tells how to name the
 * mount point.
 */
#include "cli/reader_hint.h"

#include "device/platform.h"

#include <cstdlib>

QStringList no_reader_hint()
{
    Platform &platform = current_platform();
    QStringList scanned;
    for (const std::string &root : platform.volumes()) {
        QString entry = QString::fromLocal8Bit(root.c_str());
        if (!platform.is_removable(root))
            entry += QStringLiteral(" (not removable)");
        scanned << entry;
    }
    QStringList hint;
    if (scanned.isEmpty()) {
        // Only a null pointer means unset: a variable set to an empty string still picks the first
        // message.
        const char *listed = std::getenv("MDREADER_VOLUMES");
        hint << (listed ? QStringLiteral("no volume was scanned: MDREADER_VOLUMES is empty")
                        : QStringLiteral("no volume was scanned: no removable drive is mounted"));
    } else {
        hint << QStringLiteral("volumes scanned, none holding a reader: ") + scanned.join(QStringLiteral(", "));
    }
    hint << QStringLiteral("name the reader's mount point with --reader DIR (or MDREADER_VOLUMES=DIR)");
    return hint;
}
