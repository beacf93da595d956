#pragma once
// A file of the user's (the board table, the window's settings) read the way
// the DATs are: without trusting it. Opening never blocks (a FIFO put there
// cannot hold the program), only a regular file is read, and never more than
// a bound that the caller sets from what such a file can hold.

#include <QByteArray>
#include <QString>

enum class UserFileRead {
    Read,    // `bytes` holds the whole file
    Missing, // no file there: nothing to say
    Refused, // `reason` says why: "not a regular file", "larger than 1 MiB", ...
};

UserFileRead read_user_file(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *reason);

// Makes `folder`, whose parent exists, for the user alone (mode 0700; on
// Windows the user's profile gives its own folders to the user alone); true
// when it was made or is a folder already.
bool make_user_folder(const QString &folder);

// "1 MiB", "64 KiB": a bound as a line names it.
QString byte_bound_text(qint64 bytes);
