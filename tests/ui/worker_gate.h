#pragma once
// Test helper: a gate that a worker thread waits at until the test opens it,
// so that a test can look at the window while an operation is running.

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

class WorkerGate
{
public:
    // Called on the worker thread: counts the arrival and waits while the gate
    // is shut.
    void pass()
    {
        QMutexLocker lock(&mutex);
        ++arrivals;
        while (!isOpen)
            opened.wait(&mutex);
    }

    void open()
    {
        QMutexLocker lock(&mutex);
        isOpen = true;
        opened.wakeAll();
    }

    int arrived()
    {
        QMutexLocker lock(&mutex);
        return arrivals;
    }

private:
    QMutex mutex;
    QWaitCondition opened;
    bool isOpen = false;
    int arrivals = 0;
};
