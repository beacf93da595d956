/*
 * Routes three signals to one handler, ends the process through a signal's default action, and
 * writes to stderr with a bare write call.
 */
#include "cli/stop_handler.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

void install_stop_handler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

void end_by_signal(int sig)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    // Acts at once even inside the handler, because SA_NODEFER left sig unblocked there.
    raise(sig);
}

void say_from_handler(const char *text, size_t length)
{
    ssize_t unused = write(STDERR_FILENO, text, length);
    (void)unused;
}
