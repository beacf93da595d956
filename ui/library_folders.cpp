#include "ui/library_folders.h"

#include "ui/stored_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace {

const QString romsKey = QStringLiteral("library/roms");
const QString savesKey = QStringLiteral("library/saves");

// A typed folder as the dialogs take it: absolute and clean; empty stays
// empty (no library folder).
QString absoluteFolder(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(trimmed).absoluteFilePath());
}

} // namespace

LibraryFolders::LibraryFolders(QWidget *parent)
    : QGroupBox(parent)
    , folderDialog([](QWidget *parent, const QString &caption, const QString &dir) {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    })
{
    setTitle(tr("Library"));
    auto *grid = new QGridLayout;
    setLayout(grid);
    addRow(0, tr("ROMS TO:"), &romField, &romChoose, romsKey);
    addRow(1, tr("SAVES TO:"), &saveField, &saveChoose, savesKey);
    // Names for the tests: the fields' clear buttons are tool buttons too.
    romField->setObjectName(QStringLiteral("romFolderField"));
    saveField->setObjectName(QStringLiteral("saveFolderField"));
    romChoose->setObjectName(QStringLiteral("romFolderChoose"));
    saveChoose->setObjectName(QStringLiteral("saveFolderChoose"));
}

void LibraryFolders::addRow(int row, const QString &caption, QLineEdit **field, QToolButton **choose, const QString &key)
{
    auto *grid = static_cast<QGridLayout *>(layout());
    auto *label = new QLabel(caption, this);
    *field = new QLineEdit(this);
    (*field)->setPlaceholderText(tr("the last folder used"));
    label->setBuddy(*field);
    // An icon only: every button text of the window has a mnemonic of its own.
    *choose = new QToolButton(this);
    (*choose)->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    (*choose)->setToolTip(tr("Choose the folder"));
    grid->addWidget(label, row, 0);
    grid->addWidget(*field, row, 1);
    grid->addWidget(*choose, row, 2);

    QLineEdit *edit = *field;
    connect(edit, &QLineEdit::editingFinished, this, [this, key, edit] { keep(key, edit); });
    connect(*choose, &QToolButton::clicked, this, [this, key, edit, caption] {
        const QString start = QFileInfo(edit->text()).isDir() ? edit->text() : QDir::homePath();
        const QString chosen = folderDialog(this, tr("Library folder: %1").arg(caption), start);
        if (chosen.isEmpty())
            return;
        edit->setText(QDir::toNativeSeparators(absoluteFolder(chosen)));
        keep(key, edit);
    });
}

QString LibraryFolders::romFolder() const
{
    return absoluteFolder(QDir::fromNativeSeparators(romField->text()));
}

QString LibraryFolders::saveFolder() const
{
    return absoluteFolder(QDir::fromNativeSeparators(saveField->text()));
}

void LibraryFolders::restore(const StoredSettings &stored)
{
    romField->setText(QDir::toNativeSeparators(stored.value(romsKey)));
    saveField->setText(QDir::toNativeSeparators(stored.value(savesKey)));
}

void LibraryFolders::keep(const QString &key, QLineEdit *field)
{
    if (stored_settings_path().isEmpty())
        return;
    // The user chose the folder: the settings file is written, even over
    // one that could not be read, and what else it holds now stays.
    StoredSettings stored = StoredSettings::read();
    const QString folder = absoluteFolder(QDir::fromNativeSeparators(field->text()));
    if (stored.value(key) == folder)
        return;
    stored.setValue(key, folder);
    stored.write();
}
