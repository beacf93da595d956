#pragma once
// The "Library" group box of the MD page: the folder ROM dumps go to and
// the one saves go to, each typed or chosen with a folder dialog, kept in
// the program's settings file (library/roms, library/saves). Read ROM's
// dialog starts in the first, Read RAM's and Write RAM's in the second; a
// folder left empty (the default) lets the dialog start in the last folder
// used, as it did before there was a library.

#include <QGroupBox>
#include <QString>

#include <functional>

class QLineEdit;
class QToolButton;
class StoredSettings;

class LibraryFolders : public QGroupBox
{
    Q_OBJECT

public:
    using FolderDialog = std::function<QString(QWidget *parent, const QString &caption, const QString &dir)>;

    explicit LibraryFolders(QWidget *parent = nullptr);

    // Asks for a folder; QFileDialog::getExistingDirectory unless a test
    // puts its own answer in.
    FolderDialog folderDialog;

    // The folders as absolute paths; empty when none is chosen.
    QString romFolder() const;
    QString saveFolder() const;

    // The folders as the settings file holds them.
    void restore(const StoredSettings &stored);

private:
    // A row's folder field and the button that opens its dialog.
    void addRow(int row, const QString &caption, QLineEdit **field, QToolButton **choose, const QString &key);
    void keep(const QString &key, QLineEdit *field);

    QLineEdit *romField = nullptr;
    QLineEdit *saveField = nullptr;
    QToolButton *romChoose = nullptr;
    QToolButton *saveChoose = nullptr;
};
