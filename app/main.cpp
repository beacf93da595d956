#include "app/command_line.h"
#include "app/desktop_identity.h"
#include "app/display_guard.h"
#include "app/tab_dialog.h"
#include "device/traced_platform.h"
#include "sim/sim_platform.h"
#include "ui/firmware_update_tab.h"
#include "ui/main_tab.h"
#include "workers/dump_job.h"
#include "workers/update_thread.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// With MDREADER_SCREENSHOT_DIR set, the window saves each page as
// <dir>/<tab>.png and the program quits: used to document the window.
void scheduleScreenshots(TabDialog &dialog)
{
    const QString dir = qEnvironmentVariable("MDREADER_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTimer::singleShot(0, &dialog, [&dialog, dir] {
        auto *tabs = dialog.findChild<QTabWidget *>();
        int failures = 0;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            const QString path = QDir(dir).filePath(tabs->tabText(i).remove(QLatin1Char('&')).toLower() + QStringLiteral(".png"));
            if (!dialog.grab().save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                ++failures;
            }
        }
        tabs->setCurrentIndex(0);
        QCoreApplication::exit(failures == 0 ? 0 : 1);
    });
}

// With MDREADER_SIMULATE set to a cartridge string (a ROM file, plain:1M,
// ssf2:5M, sram:2M, ...), a simulated reader holding that cartridge shows up
// as one more removable volume. False, with a message, for a bad value.
bool installSimulation()
{
    if (!qEnvironmentVariableIsSet("MDREADER_SIMULATE"))
        return true;
    const std::string cart = qgetenv("MDREADER_SIMULATE").toStdString();
    std::string error;
    if (sim::install_simulated_reader(cart, &error))
        return true;
    std::fprintf(stderr, "mdreader: MDREADER_SIMULATE=%s: %s\n", cart.c_str(), error.c_str());
    return false;
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    switch (window_request(argc, argv)) {
    case WindowRequest::Help:
        print(stdout, window_help_text());
        return 0;
    case WindowRequest::Version:
        print(stdout, window_version_text());
        return 0;
    case WindowRequest::Run:
        break;
    }
    std::string traceError;
    if (!start_device_trace_from_environment(&traceError)) {
        std::fprintf(stderr, "mdreader: %s\n", traceError.c_str());
        return 2;
    }
    if (!installSimulation())
        return 2;

    // No widget draws with OpenGL: without this the X11 plugin loads a GL stack of ~50 MiB.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // At 192 dpi and the like, the desktop's scale (Xft.dpi, QT_SCALE_FACTOR)
    // scales every widget, not only the fonts: check boxes, arrows and the
    // icon too, by the desktop's own factor, 1.25 or 1.5 as well as 2.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    DisplayGuard displayGuard;
    QApplication app(argc, argv);
    displayGuard.disarm();
    QApplication::setStyle(QStringLiteral("fusion"));
    set_desktop_identity();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

    TabDialog dialog;
    dialog.setWindowFlags(Qt::Window);
    dialog.show();
    dialog.watchReaders();
    scheduleScreenshots(dialog);
    const int code = app.exec();
    // The user chose to leave an operation running: end the process at once
    // rather than tear down, under its thread, what that thread still uses.
    if (dialog.mainTab()->worker()->isRunning() || dialog.updateTab()->worker()->isRunning()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
