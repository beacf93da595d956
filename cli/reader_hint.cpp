/*
 * Pairs the line on the scanned volumes with advice on naming the mount point.
 */
#include "cli/reader_hint.h"

#include "workers/volumes_scanned.h"

QStringList no_reader_hint()
{
    return {volumes_scanned_line(),
            QStringLiteral("name the reader's mount point with --reader DIR (or MDREADER_VOLUMES=DIR)")};
}
