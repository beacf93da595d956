#pragma once
// An anonymous file in memory that a dump writes to through its
// /proc/self/fd name: nothing is ever left on disk, whatever ends the program.

#include <QByteArray>
#include <QString>

class MemoryOutput
{
public:
    explicit MemoryOutput(const char *name);
    ~MemoryOutput();
    MemoryOutput(const MemoryOutput &) = delete;
    MemoryOutput &operator=(const MemoryOutput &) = delete;

    bool isValid() const { return fd >= 0; }
    QString path() const;
    // Everything written so far; false when it cannot be read back.
    bool contents(QByteArray &bytes) const;

private:
    int fd;
};
