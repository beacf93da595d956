#pragma once

#include "workers/info_report.h"
#include "workers/message.h"
#include "workers/next_cartridge.h"
#include "workers/outcome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class Console;
class DumpJob;
class InfoThread;
class LibraryFolders;
class NextCartridgeWait;
class QCheckBox;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class Settings;
enum class Operation;

// The "MD" page: the settings panel, the action buttons, the console, the
// progress bar and Cancel.
class MainTab : public QWidget
{
    Q_OBJECT

public:
    using SaveFileDialog = std::function<QString(QWidget *parent, const QString &caption,
                                                 const QString &dir, const QString &filter)>;
    // Asks a yes-or-no question; true for yes.
    using Confirm = std::function<bool(QWidget *parent, const QString &question)>;

    explicit MainTab(QWidget *parent = nullptr);
    // Waits for a running Info report, which a slow reader bounds.
    ~MainTab() override;

    // The dump job, for the window's bookkeeping and for tests.
    DumpJob *worker() const { return dumpJob; }
    // The Info report's thread, for the window's bookkeeping.
    InfoThread *reportThread() const { return infoThread; }
    // True from the start of a dump until its verdict.
    bool isRunning() const { return running; }
    // True while the Info report runs.
    bool isReporting() const { return reporting; }

    // Asks for the output file of a dump; QFileDialog::getSaveFileName unless
    // a test puts its own answer in.
    SaveFileDialog saveFileDialog;
    // Asks for the save file to write to the cartridge; a file dialog unless
    // a test puts its own answer in.
    SaveFileDialog openFileDialog;
    // Asks before a save dump of a cartridge whose header declares no save
    // memory, and before a save is written; ask_yes_or_no, No by default,
    // unless a test puts its own answer in.
    Confirm confirm;
    // The folder whose mapper/ holds the scripts: program_data_dir().
    QString programDir;

signals:
    // A dump or the Info report started (true) or ended (false); the window
    // keeps the other page from starting anything meanwhile.
    void runningChanged(bool running);

public slots:
    // Starts the cartridge information report on its own thread; the page's
    // actions wait until it has ended.
    void push_info();
    void push_read_rom();
    void push_read_ram();
    void push_write_flash();
    void push_write_ram();
    void info(QString text);
    // One message of an operation, in the colour of its kind.
    void message(MessageKind kind, QString text);
    void setProgress(int ile, int max);
    void setEnabledButtons(bool stan);
    // Ends a dump or a save write: how it ended, the rule, and the page back
    // to idle.
    void showOutcome(Outcome outcome);
    // While the other page runs an operation, the five action buttons stay
    // disabled whatever this page's own state asks for.
    void setBlocked(bool blocked);
    // A reader came or went at `root`: the identification of the last Info,
    // when it was made there, no longer says what the next dump reads. It is
    // dropped, with one line, and the next dump identifies the cartridge.
    void readerChanged(const QString &root);

private:
    void infoFinished();
    // After "Can not found ... device.": what to do, and where the search looked.
    void showNoReaderHint();
    // Write RAM's file dialog, proposing the identified cartridge's own save.
    void askForSaveToWrite();
    void resetProgress();
    // Where a dialog for a file of this kind starts: the library's folder
    // for it, else the last folder used, else the current one.
    QString dialogFolder(Operation operation) const;
    void startDump(Operation operation, const QString &input = QString());
    void dumpPlanned(bool ok);
    // One cartridge after another (shelf_run.cpp): each dumped under its
    // own name into the library's folder, the next one waited for on a
    // thread of its own, until Cancel.
    void startShelf(Operation operation);
    void startShelfDump();
    void shelfDumpEnded(Outcome outcome);
    void shelfWaitEnded();
    void endShelf();
    void applyPresets(const InfoReport &report, bool keepChoices);
    void applyButtonStates();
    void setRunning(bool on);
    void setReporting(bool on);
    void announceBusy(bool wasBusy);

    Settings *settings;
    LibraryFolders *library;
    Console *console;
    QProgressBar *progressBar;
    QPushButton *cancelButton;
    QPushButton *infoButton;
    QPushButton *dumpButton;
    QPushButton *readRamButton;
    QPushButton *flashButton;
    QPushButton *writeRamButton;
    QCheckBox *shelfBox;
    QVBoxLayout *buttonsColumn;
    QHBoxLayout *topRow;
    QVBoxLayout *panelColumn;
    QVBoxLayout *consoleColumn;
    QHBoxLayout *bottomRow;
    QVBoxLayout *mainColumn;
    DumpJob *dumpJob;
    InfoThread *infoThread;
    NextCartridgeWait *nextWait;
    // The shelf under way: where its files go and which cartridges it
    // dumped (their first 512 bytes), none of them to be dumped again.
    struct Shelf {
        bool on = false;
        Operation operation{};
        QString folder;
        ShelfTally tally;
    };
    Shelf shelf;
    // Since the running read's first progress report: its rate.
    QElapsedTimer readClock;
    // The last Info report, for the next dump only: a dump after a dump
    // identifies the cartridge again, which may have been changed.
    std::optional<InfoReport> identification;
    // The folder of the last file a dump was saved to.
    QString lastFolder;
    // Write RAM waits for the Info report it started: its dialog proposes
    // the save of the cartridge identified.
    bool writeAfterInfo = false;
    bool actionsEnabled = true;
    bool blocked = false;
    bool running = false;
    bool reporting = false;
};
