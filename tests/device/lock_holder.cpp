// Test helper: takes the lock of the reader at argv[1], says "held" or
// "busy" on stdout and keeps the lock until its stdin ends.

#include "device/reader_lock.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const ReaderLock lock(argv[1]);
    std::puts(lock.held() ? "held" : "busy");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
