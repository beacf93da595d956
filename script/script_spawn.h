#pragma once
// What starting the script's process needs besides the process itself: the
// sealed file a write's data goes in, descriptors out of the way of the
// child's fixed ones, and a signal's name for the line about a crash.

#include <QByteArray>
#include <QString>

// A memory file holding `data`, read from its start and sealed, so that the
// script's process may read it and never change it; -1 on failure.
int sealed_input_file(const QByteArray &data);
// `fd` moved to a descriptor of its own at or above 10, so that the child's
// fixed descriptors (0 to 4) never take it by mistake; -1 on failure.
int high_descriptor(int fd);
// "SIGSEGV (Segmentation fault)".
QString signal_name(int sig);
