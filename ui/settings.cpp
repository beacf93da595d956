/*
 * Keeps three things in step: the rows the panel shows, the values behind them and the settings
 * file. A user's choice arrives as a row number in a setItem slot or a lambda, which takes the
 * value from the table and calls remember(ByUser). The program comes by value through the select
 * functions, which look up the row and call remember() as ByProgram. restore() runs those same
 * functions with `restoring` set, so that the file is written once, at its end. The verify box
 * stays out of the file.
 */
#include "ui/settings.h"

#include "cart/options.h"
#include "ui/stored_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The caption texts are looked up once, at program start.
const QString mmcTypeCaption = QCoreApplication::translate("Settings", "MMC TYPE:");
const QString romSizeCaption = QCoreApplication::translate("Settings", "ROM SIZE:");
const QString savTypeCaption = QCoreApplication::translate("Settings", "RAM TYPE:");
const QString savSizeCaption = QCoreApplication::translate("Settings", "RAM SIZE:");
const QString layoutCaption = QCoreApplication::translate("Settings", "RAM LAYOUT:");

// The README as installed (compressed, with mdreader-cli's documentation),
// found from the program's folder: /usr/share/doc/mdreader-cli/README.md.gz
// for /usr/bin/mdreader. A build tree holds one there too.
QString readmePath()
{
    // The macro is a path relative to the program's folder; cleanPath resolves its ".." steps as
    // text, without looking at the disk.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" MDREADER_README_FROM_BIN));
}

// The order here is the row order of layoutBox, which the lambda and selectSaveLayout() rely on.
// Bus comes first to match the initial saveLayout.
constexpr SaveLayout kLayouts[] = {SaveLayout::Bus, SaveLayout::Compact, SaveLayout::Doubled, SaveLayout::Padded};

QString optionName(const OptionItem &item)
{
    // The length is bounded by the field's size, so a name that fills it without a closing zero is
    // not read beyond its end.
    return QString::fromLatin1(item.name, static_cast<int>(qstrnlen(item.name, sizeof item.name)));
}

// Row i of the box is items[i] of the table, with nothing sorted or left out: the slots use the
// row number directly as a table index.
QComboBox *createList(QWidget *parent, OptionList list)
{
    auto *box = new QComboBox(parent);
    for (int i = 0; i < list.count; ++i)
        box->addItem(optionName(list.items[i]));
    box->setCurrentIndex(0);
    return box;
}

// The slots are public, so an index from outside a list must not read past
// the table.
bool inRange(OptionList list, int index)
{
    return index >= 0 && index < list.count;
}

} // namespace

Settings::Settings(QWidget *parent)
    : QGroupBox(parent)
{
    setTitle(tr("Settings"));
    // The layouts are made without a parent; addLayout and setLayout below hand them over, so none
    // needs deleting here.
    labelColumn = new QVBoxLayout;
    listColumn = new QVBoxLayout;
    checkLayout = new QVBoxLayout;
    choicesRow = new QHBoxLayout;
    mainLayout = new QVBoxLayout;

    mmcTypeLabel = new QLabel(mmcTypeCaption, this);
    mmcTypeBox = createList(this, kMmcTypes);
    romSizeLabel = new QLabel(romSizeCaption, this);
    romSizeBox = createList(this, kRomSizes);
    savTypeLabel = new QLabel(savTypeCaption, this);
    savTypeBox = createList(this, kSavTypes);
    savSizeLabel = new QLabel(savSizeCaption, this);
    savSizeBox = createList(this, kSavSizes);

    // These must be the values of row 0, the row createList() leaves selected, or the panel would
    // show one value and use another.
    mmcType = mmc_types[0].value;
    romSize = rom_sizes[0].value;
    savType = sav_types[0].value;
    savSize = sav_sizes[0].value;

    layoutLabel = new QLabel(layoutCaption, this);
    layoutBox = new QComboBox(this);
    for (SaveLayout layout : kLayouts)
        layoutBox->addItem(QString::fromLatin1(save_layout_name(layout)));
    layoutBox->setToolTip(tr("How a save dump is laid out in its file; see the README (%1) for which emulator "
                             "reads which. Chosen here, it is also the layout Write RAM takes a file to be in.")
                              .arg(readmePath()));

    verifyBox = new QCheckBox(tr("&Verify the data after writing"), this);
    verifyBox->setChecked(false);
    checkType = false;
    readTwiceBox = new QCheckBox(tr("Read &twice and compare"), this);
    readTwiceBox->setToolTip(tr("Reads the cartridge a second time and writes the file only when both reads "
                                "agree"));

    // Labels and lists sit in two separate columns, so a label stands beside its list only because
    // both columns are filled in the same order.
    labelColumn->addWidget(mmcTypeLabel);
    labelColumn->addWidget(romSizeLabel);
    labelColumn->addWidget(savTypeLabel);
    labelColumn->addWidget(savSizeLabel);
    labelColumn->addWidget(layoutLabel);
    listColumn->addWidget(mmcTypeBox);
    listColumn->addWidget(romSizeBox);
    listColumn->addWidget(savTypeBox);
    listColumn->addWidget(savSizeBox);
    listColumn->addWidget(layoutBox);
    checkLayout->addWidget(verifyBox);
    checkLayout->addWidget(readTwiceBox);
    choicesRow->addLayout(labelColumn);
    choicesRow->addLayout(listColumn);
    mainLayout->addLayout(choicesRow);
    mainLayout->addLayout(checkLayout);
    setLayout(mainLayout);

    // Connected after the initial values are set, so that building the panel writes no file and
    // marks nothing as chosen by hand.
    connect(mmcTypeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem0);
    connect(romSizeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem1);
    connect(savTypeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem2);
    connect(savSizeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem3);
    connect(verifyBox, &QCheckBox::stateChanged, this, &Settings::setCheck);
    connect(layoutBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < int(std::size(kLayouts))) {
            saveLayout = kLayouts[index];
            layoutByHand = true;
        }
        remember(ByUser);
    });
    // Unlike activated, toggled also fires when restore() sets the box. That is how readTwice gets
    // its stored value, while `restoring` keeps remember() from writing.
    connect(readTwiceBox, &QCheckBox::toggled, this, [this](bool on) {
        readTwice = on;
        remember(ByUser);
    });
}

// Leaves layoutByHand alone, so a restored layout does not count as one the user chose in this
// session.
void Settings::selectSaveLayout(SaveLayout layout)
{
    for (int i = 0; i < int(std::size(kLayouts)); ++i) {
        if (kLayouts[i] == layout) {
            layoutBox->setCurrentIndex(i);
            saveLayout = layout;
            remember();
        }
    }
}

void Settings::forgetChoices()
{
    mmcChosen = romChosen = savSizeByHand = false;
}

// Rewrites the file from a fresh read plus the panel's present values, whichever of them changed.
void Settings::remember(Cause cause) const
{
    if (restoring || stored_settings_path().isEmpty())
        return;
    // The file as it is now, so that what another window wrote meanwhile
    // stays. One that could not be read is left for the user to look at
    // until a choice of theirs replaces it.
    StoredSettings stored = StoredSettings::read();
    // A broken file reads as holding no entries, so the user's choice that gets past this replaces
    // it with the six values below and nothing else.
    if (stored.broken() && cause != ByUser)
        return;
    // The option's value is stored, not its row number, so a table whose rows are reordered still
    // finds the same choice.
    stored.setValue(QStringLiteral("settings/mapper"), QString::number(mmcType));
    stored.setValue(QStringLiteral("settings/romSize"), QString::number(romSize));
    stored.setValue(QStringLiteral("settings/saveType"), QString::number(savType));
    stored.setValue(QStringLiteral("settings/saveSize"), QString::number(savSize));
    stored.setValue(QStringLiteral("settings/saveLayout"), QString::fromLatin1(save_layout_name(saveLayout)));
    stored.setValue(QStringLiteral("settings/readTwice"), readTwice ? QStringLiteral("true") : QStringLiteral("false"));
    stored.write();
}

void Settings::restore()
{
    restore(StoredSettings::read());
}

void Settings::restore(const StoredSettings &stored)
{
    // Everything is read before anything is shown: showing a value keeps the
    // panel's values. A value the lists do not offer (a file edited by hand)
    // changes nothing; nor does a text that is no number.
    const auto number = [&stored](const char *key, int fallback) {
        // A missing key gives an empty text, which toInt refuses just as it does 5000000000, too
        // large for an int. The fallback is the present value, which is then simply selected
        // again.
        bool ok = false;
        const int value = stored.value(QLatin1String(key)).toInt(&ok);
        return ok ? value : fallback;
    };
    const int mapper = number("settings/mapper", mmcType);
    const int rom = number("settings/romSize", romSize);
    const int type = number("settings/saveType", savType);
    const int save = number("settings/saveSize", savSize);
    const QString layoutName = stored.value(QStringLiteral("settings/saveLayout"));
    const QString twiceText = stored.value(QStringLiteral("settings/readTwice"));
    // Any other text, or a missing key, means off; there is no falling back on the present state
    // as with the numbers.
    const bool twice = twiceText == QLatin1String("true") || twiceText == QLatin1String("1");
    // Shown without writing them back one by one: once, at the end.
    restoring = true;
    // The select functions do not touch the by-hand flags, so a stored value does not outrank a
    // later identification.
    selectMMCType(mapper);
    selectRomSize(rom);
    selectSAVType(type);
    selectSAVSize(save);
    SaveLayout layout = SaveLayout::Bus;
    if (parse_save_layout(layoutName, &layout))
        selectSaveLayout(layout);
    readTwiceBox->setChecked(twice);
    restoring = false;
    // Has to follow the reset of `restoring`, or it would return at once. Being ByProgram, it
    // leaves a broken file untouched; in a readable one, a number no list offers is replaced by
    // the value shown.
    remember();
}

void Settings::selectMMCType(int value)
{
    if (const OptionItem *row = find_option_by_value(kMmcTypes, value)) {
        // row->index must be the row's position in the table, because createList() filled the box
        // by position.
        mmcTypeBox->setCurrentIndex(row->index);
        mmcType = row->value;
        remember();
    }
}

void Settings::selectRomSize(int bytes)
{
    if (const OptionItem *row = find_option_by_value(kRomSizes, bytes)) {
        romSizeBox->setCurrentIndex(row->index);
        romSize = row->value;
        remember();
    }
}

void Settings::selectSAVType(int value)
{
    if (const OptionItem *row = find_option_by_value(kSavTypes, value)) {
        savTypeBox->setCurrentIndex(row->index);
        savType = row->value;
        remember();
    }
}

void Settings::selectSAVSize(int bytes)
{
    if (const OptionItem *row = find_option_by_value(kSavSizes, bytes)) {
        savSizeBox->setCurrentIndex(row->index);
        savSize = row->value;
        remember();
    }
}

void Settings::setItem0(int type)
{
    // The check goes by kMmcTypes and the read by mmc_types, so both must describe the same table;
    // the other setItem slots pair theirs likewise.
    if (!inRange(kMmcTypes, type))
        return;
    mmcType = mmc_types[type].value;
    mmcChosen = true;
    remember(ByUser);
}

void Settings::setItem1(int index)
{
    if (!inRange(kRomSizes, index))
        return;
    romSize = rom_sizes[index].value;
    romChosen = true;
    remember(ByUser);
}

void Settings::setItem2(int index)
{
    if (!inRange(kSavTypes, index))
        return;
    // No by-hand flag exists for the save type, so the panel cannot tell a user's choice of it
    // from a preset.
    savType = sav_types[index].value;
    remember(ByUser);
}

void Settings::setItem3(int index)
{
    if (!inRange(kSavSizes, index))
        return;
    savSize = sav_sizes[index].value;
    // Set even when the user picks the row already shown, since activated fires for that too:
    // confirming a size counts as choosing it.
    savSizeByHand = true;
    remember(ByUser);
}

void Settings::setCheck(int index)
{
    // Despite its name, the argument is a Qt::CheckState: 2 is Checked, while 0 and 1 both count
    // as off. Nothing is remembered, so verifying starts off at each program start.
    checkType = (index == Qt::Checked);
}

// Like the getters below for size and save type, gives the option's value from the table, not the
// row number.
int Settings::getMMCType()
{
    return mmcType;
}

int Settings::getRomSize()
{
    return romSize;
}

int Settings::getSAVType()
{
    return savType;
}

int Settings::getSAVSize()
{
    return savSize;
}

// Tells whether the verify box is ticked; it has nothing to do with the mapper or save type.
bool Settings::getCheckType()
{
    return checkType;
}
