#pragma once
// The line an operation writes when it cannot have the reader to itself.

#include "device/reader_lock.h"

#include <QString>

QString reader_busy_line(const ReaderLock &lock);
