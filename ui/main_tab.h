#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class Console;
class FamicomThread;
class InfoThread;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class Settings;

// The "MD" page: the settings panel, the action buttons, the console, the
// progress bar and Cancel.
class MainTab : public QWidget
{
    Q_OBJECT

public:
    using SaveFileDialog = std::function<QString(QWidget *parent, const QString &caption,
                                                 const QString &dir, const QString &filter)>;

    explicit MainTab(QWidget *parent = nullptr);
    // Waits for a running Info report, which a slow reader bounds.
    ~MainTab() override;

    // The cartridge worker, for the window's bookkeeping and for tests.
    FamicomThread *worker() const { return famicomThread; }
    // True from the start of a dump until its verdict.
    bool isRunning() const { return running; }
    // True while the Info report runs.
    bool isReporting() const { return reporting; }

    // Asks for the output file of a dump; QFileDialog::getSaveFileName unless
    // a test puts its own answer in.
    SaveFileDialog saveFileDialog;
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
    void setProgress(int ile, int max);
    void setEnabledButtons(bool stan);
    // Ends an operation: the verdict (1 success, 0 failure), the separator,
    // and the page back to idle.
    void print_error(int err);
    // While the other page runs an operation, the five action buttons stay
    // disabled whatever this page's own state asks for.
    void setBlocked(bool blocked);

private:
    void infoFinished();
    void resetProgress();
    void startDump(int32_t operation, const QString &filter);
    void applyButtonStates();
    void setRunning(bool on);
    void setReporting(bool on);
    void announceBusy(bool wasBusy);

    Settings *settings;
    Console *console;
    QProgressBar *progressBar;
    QPushButton *cancelButton;
    QPushButton *infoButton;
    QPushButton *dumpButton;
    QPushButton *readRamButton;
    QPushButton *flashButton;
    QPushButton *writeRamButton;
    QVBoxLayout *buttonsColumn;
    QHBoxLayout *topRow;
    QVBoxLayout *consoleColumn;
    QHBoxLayout *bottomRow;
    QVBoxLayout *mainColumn;
    FamicomThread *famicomThread;
    InfoThread *infoThread;
    bool actionsEnabled = true;
    bool blocked = false;
    bool running = false;
    bool reporting = false;
};
