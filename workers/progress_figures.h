#pragma once
// The figures of a running read every front end shows beside its progress:
// the amount done of the total, the rate and the time left.

#include <QString>

#include <cstdint>

// "512 B", "12.5 KiB", "3.0 MiB".
QString byte_amount_text(int64_t bytes);
// "0:07", "12:34", "1:02:03", rounded to the second.
QString duration_text(double seconds);

// "1.5 MiB of 5.0 MiB, 1.2 MiB/s, 0:03 left" for `done` of `total` bytes
// `elapsedMs` after the read started; the rate and time left are "--" and
// "--:--" until a tenth of a second has passed with something done.
QString read_progress_text(int64_t done, int64_t total, int64_t elapsedMs);
