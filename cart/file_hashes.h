#pragma once
// The hashes of a dump's file as No-Intro's submissions ask for them and its
// DATs list them: size, CRC-32, MD5, SHA-1 and SHA-256; and which of them a
// database entry was matched by.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

struct FileHashes {
    int64_t size = 0;
    uint32_t crc32 = 0;
    QByteArray md5;    // raw, 16 bytes
    QByteArray sha1;   // raw, 20 bytes
    QByteArray sha256; // raw, 32 bytes
};

// What a database entry was matched by: the strongest hash it lists,
// weakest first. An entry that lists no hash but its CRC-32 is matched by
// that and its size.
enum class MatchHash { Crc32, Md5, Sha1, Sha256 };

// "CRC-32 and size", "MD5", "SHA-1" or "SHA-256".
QString match_hash_name(MatchHash hash);
// "crc32", "md5", "sha1" or "sha256", as the JSON names the hashes.
const char *match_hash_key(MatchHash hash);

// Upper-case hexadecimal digits: 8 of a CRC-32, two a byte of a digest.
QString crc32_hex(uint32_t crc);
QString digest_hex(const QByteArray &raw);

// The console's lines of a dump's hashes: "CRC32: …" and "SHA-1: …", then
// "MD5: …", "SHA-256: …" and "Size: N bytes".
QStringList hash_lines(const FileHashes &hashes);
