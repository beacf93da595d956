#pragma once

#include "workers/message.h"
#include "workers/outcome.h"

#include <QString>
#include <QWidget>

#include <functional>

class Console;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class UpdateThread;
struct UpdateOffer;

// The "Update" page: one button that re-flashes the reader's firmware from
// the built-in package, the update's console and its progress bar.
class FirmwareUpdateTab : public QWidget
{
    Q_OBJECT

public:
    // Asks a yes-or-no question; true for yes.
    using Confirm = std::function<bool(QWidget *parent, const QString &question)>;

    explicit FirmwareUpdateTab(QWidget *parent = nullptr);

    // Asks before an update starts, naming the reader's firmware and the
    // package's; ask_yes_or_no, No by default, unless a test puts its own
    // answer in.
    Confirm confirm;

    // The update worker, for the window's bookkeeping and for tests.
    UpdateThread *worker() const { return updateThread; }
    // True from a press until the update's verdict.
    bool isRunning() const { return running; }

signals:
    // An update started (true) or ended (false); the window keeps the other
    // page from starting anything meanwhile.
    void runningChanged(bool running);

public slots:
    void push_update();
    void info(QString text);
    // One message of the update, in the colour of its kind.
    void message(MessageKind kind, QString text);
    void setEnabledButtons(bool stan);
    void setProgress(int ile, int max);
    // Ends an update: how it ended, the rule, the bar full after a success
    // and back to 0 of 1 otherwise, and the button enabled.
    void showOutcome(Outcome outcome);
    // While the other page runs an operation, the button stays disabled
    // whatever this page's own state asks for.
    void setBlocked(bool blocked);

private:
    // On the GUI thread, for the worker: the question before an update.
    bool askToUpdate(const UpdateOffer &offer);
    void applyButtonState();
    void setRunning(bool on);
    void resetProgress();

    Console *console;
    QProgressBar *progressBar;
    QPushButton *updateButton;
    QVBoxLayout *buttonColumn;
    QVBoxLayout *consoleColumn;
    QHBoxLayout *progressRow;
    QVBoxLayout *mainColumn;
    UpdateThread *updateThread;
    bool buttonEnabled = true;
    bool blocked = false;
    bool running = false;
};
