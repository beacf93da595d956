#pragma once
// The checks that both DAT formats apply to a rom's values, with the words of
// their messages, so that a bad value reads the same in either format.

#include <QByteArray>
#include <QString>

#include <cstdint>

// A decimal byte count below 4 GiB. On failure `message` says what is wrong.
bool dat_size_value(const QByteArray &text, uint32_t *out, QString *message);

// Exactly `digits` hexadecimal digits of the field `key`, as raw bytes.
bool dat_hex_value(const QByteArray &key, const QByteArray &text, int digits, QByteArray *out, QString *message);

// The four raw bytes of a CRC-32 value as a number.
uint32_t dat_crc_value(const QByteArray &raw);
