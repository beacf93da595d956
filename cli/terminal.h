#pragma once
// The terminal on stderr, for the progress bar: terminal.cpp asks Linux
// (isatty, TIOCGWINSZ, SIGWINCH), terminal_windows.cpp the Windows console.

// Whether stderr is a terminal (a console).
bool stderr_is_terminal();
// Its width in columns; 0 when it is unknown.
int stderr_terminal_width();
// From now on terminal_size_changed() tells of size changes.
void watch_terminal_size();
// Whether the size may have changed since the last call (the first call says so).
bool terminal_size_changed();
