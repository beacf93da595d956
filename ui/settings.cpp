#include "ui/settings.h"

#include "cart/options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The caption texts are looked up once, at program start.
const QString mmcTypeCaption = QCoreApplication::translate("Settings", "MMC TYPE:");
const QString romSizeCaption = QCoreApplication::translate("Settings", "ROM SIZE:");
const QString savTypeCaption = QCoreApplication::translate("Settings", "RAM TYPE:");
const QString savSizeCaption = QCoreApplication::translate("Settings", "RAM SIZE:");

QString optionName(const OptionItem &item)
{
    return QString::fromLatin1(item.name, static_cast<int>(qstrnlen(item.name, sizeof item.name)));
}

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

    mmcType = mmc_types[0].value;
    romSize = rom_sizes[0].value;
    savType = sav_types[0].value;
    savSize = sav_sizes[0].value;

    verifyBox = new QCheckBox(tr("Verify the data after writing"), this);
    verifyBox->setChecked(false);
    checkType = false;

    labelColumn->addWidget(mmcTypeLabel);
    labelColumn->addWidget(romSizeLabel);
    labelColumn->addWidget(savTypeLabel);
    labelColumn->addWidget(savSizeLabel);
    listColumn->addWidget(mmcTypeBox);
    listColumn->addWidget(romSizeBox);
    listColumn->addWidget(savTypeBox);
    listColumn->addWidget(savSizeBox);
    checkLayout->addWidget(verifyBox);
    choicesRow->addLayout(labelColumn);
    choicesRow->addLayout(listColumn);
    mainLayout->addLayout(choicesRow);
    mainLayout->addLayout(checkLayout);
    setLayout(mainLayout);

    connect(mmcTypeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem0);
    connect(romSizeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem1);
    connect(savTypeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem2);
    connect(savSizeBox, QOverload<int>::of(&QComboBox::activated), this, &Settings::setItem3);
    connect(verifyBox, &QCheckBox::stateChanged, this, &Settings::setCheck);
}

void Settings::selectMMCType(int value)
{
    if (const OptionItem *row = find_option_by_value(kMmcTypes, value)) {
        mmcTypeBox->setCurrentIndex(row->index);
        mmcType = row->value;
    }
}

void Settings::selectRomSize(int bytes)
{
    if (const OptionItem *row = find_option_by_value(kRomSizes, bytes)) {
        romSizeBox->setCurrentIndex(row->index);
        romSize = row->value;
    }
}

void Settings::selectSAVType(int value)
{
    if (const OptionItem *row = find_option_by_value(kSavTypes, value)) {
        savTypeBox->setCurrentIndex(row->index);
        savType = row->value;
    }
}

void Settings::selectSAVSize(int bytes)
{
    if (const OptionItem *row = find_option_by_value(kSavSizes, bytes)) {
        savSizeBox->setCurrentIndex(row->index);
        savSize = row->value;
    }
}

void Settings::setItem0(int type)
{
    if (inRange(kMmcTypes, type))
        mmcType = mmc_types[type].value;
}

void Settings::setItem1(int index)
{
    if (inRange(kRomSizes, index))
        romSize = rom_sizes[index].value;
}

void Settings::setItem2(int index)
{
    if (inRange(kSavTypes, index))
        savType = sav_types[index].value;
}

void Settings::setItem3(int index)
{
    if (inRange(kSavSizes, index))
        savSize = sav_sizes[index].value;
}

void Settings::setCheck(int index)
{
    checkType = (index == Qt::Checked);
}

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

bool Settings::getCheckType()
{
    return checkType;
}
