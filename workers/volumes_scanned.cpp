#include "workers/volumes_scanned.h"

#include "cart/visible_text.h"
#include "device/platform.h"

#include <QStringList>

#include <cstdlib>

QString volumes_scanned_line()
{
    Platform &platform = current_platform();
    const std::vector<std::string> volumes = platform.volumes();
    // The search went through every one of them; a long list is cut short
    // and says how many more it had.
    constexpr int kNamed = 20;
    QStringList scanned;
    for (const std::string &root : volumes) {
        if (scanned.size() == kNamed)
            break;
        QString entry = visible_text_of_utf8(QByteArray::fromStdString(root));
        if (!platform.is_removable(root))
            entry += QStringLiteral(" (not removable)");
        scanned << entry;
    }
    if (scanned.isEmpty()) {
        return std::getenv("MDREADER_VOLUMES") ? QStringLiteral("no volume was scanned: MDREADER_VOLUMES is empty")
                                               : QStringLiteral("no volume was scanned: no removable drive is mounted");
    }
    const int more = int(volumes.size()) - scanned.size();
    return QStringLiteral("volumes scanned, none holding a reader: ") + scanned.join(QStringLiteral(", "))
        + (more > 0 ? QStringLiteral(" and %1 more").arg(more) : QString());
}
