#pragma once
// What the stop signals of mdreader-cli reach (worker_run.h): on Linux
// SIGINT, SIGTERM and SIGHUP (stop_handler.cpp); on Windows Ctrl-C,
// Ctrl-Break and the console window closed (stop_handler_windows.cpp), which
// come as SIGINT, SIGBREAK and SIGTERM.

#include <cstddef>

// `handler` gets every stop signal from now on, also while it runs.
void install_stop_handler(void (*handler)(int));
// Ends the program the way `sig` does when nothing handles it.
void end_by_signal(int sig);
// Writes `text` to stderr; safe in a signal handler.
void say_from_handler(const char *text, size_t length);
