#include "cli/reader_hint.h"

#include "cart/visible_text.h"
#include "device/letters.h"
#include "device/platform.h"

#include <cstdlib>

QStringList no_reader_hint()
{
    Platform &platform = current_platform();
    const std::vector<std::string> volumes = platform.volumes();
    // Only the volumes the search went through, those with a drive letter:
    // one past them was never looked at, and may well be the reader.
    QStringList scanned;
    for (char letter = device_letters::kFirstLetter; letter <= 'Z'; ++letter) {
        const std::string *root = device_letters::volume_for(volumes, letter);
        if (!root)
            break;
        QString entry = visible_text_of_utf8(QByteArray::fromStdString(*root));
        if (!platform.is_removable(*root))
            entry += QStringLiteral(" (not removable)");
        scanned << entry;
    }
    QStringList hint;
    if (scanned.isEmpty()) {
        const char *listed = std::getenv("MDREADER_VOLUMES");
        hint << (listed ? QStringLiteral("no volume was scanned: MDREADER_VOLUMES is empty")
                        : QStringLiteral("no volume was scanned: no removable drive is mounted"));
    } else {
        hint << QStringLiteral("volumes scanned, none holding a reader: ") + scanned.join(QStringLiteral(", "));
    }
    const int unscanned = int(volumes.size()) - scanned.size();
    if (unscanned > 0)
        hint << (unscanned == 1 ? QStringLiteral("1 more volume was not looked at")
                                : QStringLiteral("%1 more volumes were not looked at").arg(unscanned))
                    + QStringLiteral(": a search goes through the first %1 only").arg(device_letters::kMaxVolumes);
    hint << QStringLiteral("name the reader's mount point with --reader DIR (or MDREADER_VOLUMES=DIR)");
    return hint;
}
