#include "app/tab_dialog.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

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
            const QString path = QDir(dir).filePath(tabs->tabText(i).toLower() + QStringLiteral(".png"));
            if (!dialog.grab().save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                ++failures;
            }
        }
        tabs->setCurrentIndex(0);
        QCoreApplication::exit(failures == 0 ? 0 : 1);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    QCoreApplication::setOrganizationName(QStringLiteral("Dummy Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Dummy name"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

    TabDialog dialog;
    dialog.setWindowFlags(Qt::Window);
    dialog.show();
    scheduleScreenshots(dialog);
    return app.exec();
}
