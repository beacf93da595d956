/*
 * Blocks until the box is answered; anything but Yes is false, and parent must not be null.
 */
#include "ui/question.h"

#include <QMessageBox>
#include <QWidget>

bool ask_yes_or_no(QWidget *parent, const QString &question)
{
    return QMessageBox::question(parent, parent->window()->windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}
