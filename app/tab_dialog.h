#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class FirmwareUpdateTab;
class MainTab;
class QKeyEvent;
class QTabWidget;
class ReaderWatch;
class ReadersInUse;

// The program's one top-level window: the pages under their tabs.
class TabDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TabDialog(QWidget *parent = nullptr);

    MainTab *mainTab() const { return mdPage; }
    FirmwareUpdateTab *updateTab() const { return updatePage; }
    // A dump or a firmware update is running.
    bool operationRunning() const;
    // From now on each reader plugged in or removed gets a line in the MD
    // page's console, also while an operation runs; nothing starts by itself.
    void watchReaders();

    // Asks a yes/no question before closing during an operation; true closes.
    // A message box unless a test puts its own answer in.
    std::function<bool(const QString &question)> askToClose;
    // Tells the user something before the window closes.
    std::function<void(const QString &notice)> tellBeforeClosing;

public slots:
    // Keeps the window's size and place for the next start, then closes it.
    void done(int result) override;
    // The close button ends here: during an operation the user confirms
    // first, otherwise the window closes at once.
    void reject() override;

protected:
    // Escape does not close the program's main window, as it would a dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QTabWidget *tabWidget;
    MainTab *mdPage;
    FirmwareUpdateTab *updatePage;
    ReaderWatch *readerWatch = nullptr;
    // What both pages' operations tell of the readers they search for and
    // use, so that the watch leaves those alone.
    const std::shared_ptr<ReadersInUse> readersInUse;
};
