#pragma once

#include <QDialog>

class QTabWidget;

// The program's one top-level window: the pages under their tabs.
class TabDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TabDialog(QWidget *parent = nullptr);

private:
    QTabWidget *tabWidget;
};
