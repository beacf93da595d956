#pragma once

#include <QWidget>

class Console;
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
    explicit MainTab(QWidget *parent = nullptr);

public slots:
    void push_write_flash();
    void push_write_ram();
    void info(QString text);
    void setProgress(int ile, int max);
    void setEnabledButtons(bool stan);
    // Ends an operation: the verdict (1 success, 0 failure), the separator,
    // and the page back to idle.
    void print_error(int err);

private:
    void resetProgress();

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
};
