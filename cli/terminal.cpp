#include "cli/terminal.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Set when the terminal's size changed, until the bar asks for the new width.
std::atomic<bool> resized{true};

void on_resize(int)
{
    resized = true;
}

} // namespace

bool stderr_is_terminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int stderr_terminal_width()
{
    winsize size = {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void watch_terminal_size()
{
    struct sigaction action = {};
    action.sa_handler = on_resize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    resized = true;
}

bool terminal_size_changed()
{
    return resized.exchange(false);
}
