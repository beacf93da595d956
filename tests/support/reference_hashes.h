#pragma once
// The hashes of a file's bytes as a test expects them: computed here over
// the bytes at once with QCryptographicHash and zlib, apart from the
// program's streaming digests.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>

#include <zlib.h>

struct ReferenceHashes {
    qint64 size = 0;
    QString crc32; // upper-case hexadecimal digits, as the program prints them
    QString md5;
    QString sha1;
    QString sha256;

    // The console's lines of a dump of these bytes.
    QStringList lines() const
    {
        return {QStringLiteral("CRC32: ") + crc32, QStringLiteral("SHA-1: ") + sha1, QStringLiteral("MD5: ") + md5,
                QStringLiteral("SHA-256: ") + sha256, QStringLiteral("Size: %1 bytes").arg(size)};
    }
};

inline ReferenceHashes reference_hashes(const QByteArray &bytes)
{
    const auto hex = [&bytes](QCryptographicHash::Algorithm algorithm) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex().toUpper());
    };
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()),
                            uInt(bytes.size()));
    ReferenceHashes hashes;
    hashes.size = bytes.size();
    hashes.crc32 = QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0')).toUpper();
    hashes.md5 = hex(QCryptographicHash::Md5);
    hashes.sha1 = hex(QCryptographicHash::Sha1);
    hashes.sha256 = hex(QCryptographicHash::Sha256);
    return hashes;
}
