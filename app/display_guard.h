#pragma once
// Turns the toolkit's abort when no display can be opened into one clear line
// on stderr and exit status 1.
//
// Qt reports a platform that cannot start with qFatal, which aborts the
// process. While a DisplayGuard is armed, messages are held back; a fatal one
// ends the process with
//   mdreader: cannot open a display: <the platform plugin's reason>
// instead. Disarmed (once the QApplication exists), the held messages are
// passed on as they would have been.

#include <QtGlobal>

class DisplayGuard
{
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    void disarm();

private:
    QtMessageHandler previous = nullptr;
    bool armed = true;
};
