/*
 * Words a bound in whole MiB where it divides evenly, else KiB.
 */
#include "cart/user_file.h"

QString byte_bound_text(qint64 bytes)
{
    return bytes % (1024 * 1024) == 0 ? QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024))
                                      : QStringLiteral("%1 KiB").arg(bytes / 1024);
}
