#pragma once
// Test helper: a dump in the window that holds its reader until it is
// cancelled, so that a test can look at the window meanwhile.

#include "app/tab_dialog.h"
#include "ui/main_tab.h"
#include "widget_probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A mapper script whose dump runs until it is cancelled, in a loop inside a
// callback of a native.
inline const char kSpinningScript[] = "function cpu_dump(d, size, unused)\n"
                                      "{\n"
                                      "    print(\"spinning\");\n"
                                      "    [2, 1].sort(function(a, b) { while (true) {} });\n"
                                      "}\n";

// Starts a dump with the MD page's Dump button whose script (put in
// `files`' mapper folder) spins until cancelled, its output to be
// `files`/out.md; true once the script runs.
inline bool start_spinning_dump(TabDialog &dialog, const QTemporaryDir &files)
{
    const QString mapper = files.filePath(QStringLiteral("mapper"));
    QFile script(mapper + QStringLiteral("/normal.nut"));
    if (!QDir().mkpath(mapper) || !script.open(QIODevice::WriteOnly))
        return false;
    script.write(kSpinningScript);
    script.close();
    MainTab *md = dialog.mainTab();
    md->programDir = files.path();
    const QString output = files.filePath(QStringLiteral("out.md"));
    md->saveFileDialog = [output](QWidget *, const QString &, const QString &, const QString &) { return output; };
    QTest::mouseClick(button(md, "Dump"), Qt::LeftButton);
    // Cancel is honoured once the script runs, which it says.
    return QTest::qWaitFor([md] { return lines(consoleOf(md)).contains(QStringLiteral("spinning")); }, 30000);
}
