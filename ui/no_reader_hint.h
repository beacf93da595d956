#pragma once
// What the window tells after an operation found no reader: what to do, and
// where it looked.

#include <QStringList>

// Two lines: to plug the reader in and try again, and the volumes the
// search goes through now (volumes_scanned_line), as sentences.
QStringList no_reader_hint_lines();
