#include "app/tab_dialog.h"

#include "ui/main_tab.h"
#include "ui/tab_about.h"

#include <QTabWidget>
#include <QVBoxLayout>

TabDialog::TabDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("RU Radezu 3.0 build - ") + QLatin1String(__DATE__));

    tabWidget = new QTabWidget;
    // One page per line, each built completely before the next.
    tabWidget->addTab(new MainTab, tr("MD"));
    tabWidget->addTab(new TabAbout, tr("About"));

    auto *layout = new QVBoxLayout;
    layout->addWidget(tabWidget);
    setLayout(layout);
}
