#include "cli/terminal.h"

#include <windows.h>

// The console tells no size change by itself to a program that only writes
// to it: its width is asked again at every redraw, which costs one call.

bool stderr_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int stderr_terminal_width()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void watch_terminal_size() {}

bool terminal_size_changed()
{
    return true;
}
