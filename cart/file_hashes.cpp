/*
 * Puts a dump's hashes into words for reports and JSON: names and keys of the hash kinds,
 * hexadecimal digits, and the console's lines built from those digits.
 */
#include "cart/file_hashes.h"

#include <QCoreApplication>

namespace {

// Free functions have no class to supply a translation context, so the texts are looked up under
// "VerifyReport".
QString tr(const char *text)
{
    return QCoreApplication::translate("VerifyReport", text);
}

} // namespace

QString match_hash_name(MatchHash hash)
{
    // CRC-32 leaves the switch for the final return, so the function ends in a value on every
    // path.
    switch (hash) {
    case MatchHash::Crc32:
        break;
    case MatchHash::Md5:
        return QStringLiteral("MD5");
    case MatchHash::Sha1:
        return QStringLiteral("SHA-1");
    case MatchHash::Sha256:
        return QStringLiteral("SHA-256");
    }
    return tr("CRC-32 and size");
}

const char *match_hash_key(MatchHash hash)
{
    switch (hash) {
    case MatchHash::Crc32:
        break;
    case MatchHash::Md5:
        return "md5";
    case MatchHash::Sha1:
        return "sha1";
    case MatchHash::Sha256:
        return "sha256";
    }
    return "crc32";
}

QString crc32_hex(uint32_t crc)
{
    // Padded with zeros to eight digits: 0xBEEF gives "0000BEEF".
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

QString digest_hex(const QByteArray &raw)
{
    return QString::fromLatin1(raw.toHex().toUpper());
}

QStringList hash_lines(const FileHashes &hashes)
{
    return {tr("CRC32: ") + crc32_hex(hashes.crc32), tr("SHA-1: ") + digest_hex(hashes.sha1),
            tr("MD5: ") + digest_hex(hashes.md5), tr("SHA-256: ") + digest_hex(hashes.sha256),
            tr("Size: %1 bytes").arg(hashes.size)};
}
