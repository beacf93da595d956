#pragma once
// The window's own command line: --help and --version, answered before the
// toolkit starts so that neither needs a display. Every other argument is the
// toolkit's (-platform, -style, ...) or ignored.

#include <QString>

enum class WindowRequest { Run, Help, Version };

// --help (or -h) wins over --version, as GNU programs do; the scan stops at
// "--".
WindowRequest window_request(int argc, const char *const *argv);

QString window_help_text();
QString window_version_text();
