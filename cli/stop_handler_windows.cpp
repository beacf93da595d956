#include "cli/stop_handler.h"

#include <atomic>
#include <csignal>

#include <windows.h>

namespace {

std::atomic<void (*)(int)> stopHandler{nullptr};

// Called on a thread of its own for each console event.
BOOL WINAPI on_console_event(DWORD event)
{
    void (*handler)(int) = stopHandler.load();
    if (!handler)
        return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
        handler(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        handler(SIGBREAK);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        handler(SIGTERM);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void install_stop_handler(void (*handler)(int))
{
    if (!stopHandler.exchange(handler))
        SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_by_signal(int)
{
    // The status a console program ends with when Ctrl-C ends it.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void say_from_handler(const char *text, size_t length)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(length), &written, nullptr);
}
