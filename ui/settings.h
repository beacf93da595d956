#pragma once

#include "cart/save_layout.h"
#include "ui/stored_settings.h"

#include <QGroupBox>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The "Settings" group box of the MD page: mapper type, ROM size, save type
// and save size, each chosen from a built-in option list, the save layout,
// the verify and read-twice check boxes. Each value always equals the value
// of the row its list shows. The panel knows which of mapper type, ROM size
// and save size the user chose by hand since the last identification: those
// win over what a dump's identification says. Every choice is kept for the
// next start of the program (StoredSettings).
class Settings : public QGroupBox
{
    Q_OBJECT

public:
    explicit Settings(QWidget *parent = nullptr);

    // Show the first row whose value equals the argument and take its value;
    // an unknown value changes nothing. Showing a row from the program does
    // not emit activated, hence these set the value themselves.
    void selectMMCType(int value);
    void selectRomSize(int bytes);
    void selectSAVType(int value);
    void selectSAVSize(int bytes);
    void selectSaveLayout(SaveLayout layout);

    // Whether the user chose the value by hand since forgetChoices().
    bool mmcTypeChosen() const { return mmcChosen; }
    bool romSizeChosen() const { return romChosen; }
    bool savSizeChosen() const { return savSizeByHand; }
    // The RAM LAYOUT chosen by hand in this session, kept over identifications:
    // Write RAM then takes the file as that layout.
    bool saveLayoutChosen() const { return layoutByHand; }
    // An identification set the panel: what it shows is the cartridge's now.
    void forgetChoices();

    SaveLayout getSaveLayout() const { return saveLayout; }
    bool getReadTwice() const { return readTwice; }

    // The choices as the last run of the program left them (in `stored`,
    // else as the file holds them now); what the user chooses from now on is
    // kept. A file that could not be read leaves the defaults, and is not
    // written until the user chooses something.
    void restore(const StoredSettings &stored);
    void restore();

public slots:
    void setItem0(int type);
    void setItem1(int index);
    void setItem2(int index);
    void setItem3(int index);
    void setCheck(int index);
    int getMMCType();
    int getRomSize();
    int getSAVType();
    int getSAVSize();
    bool getCheckType();

private:
    // Who changed the panel: the program (a restore, an identification's
    // presets) or the user (a list, a check box).
    enum Cause { ByProgram, ByUser };
    void remember(Cause cause = ByProgram) const;

    QComboBox *mmcTypeBox;
    QComboBox *romSizeBox;
    QComboBox *savTypeBox;
    QComboBox *savSizeBox;
    QLabel *mmcTypeLabel;
    QLabel *romSizeLabel;
    QLabel *savTypeLabel;
    QLabel *savSizeLabel;
    QCheckBox *verifyBox;
    QLabel *layoutLabel;
    QComboBox *layoutBox;
    QCheckBox *readTwiceBox;
    int32_t mmcType;
    int32_t romSize;
    int32_t savType;
    int32_t savSize;
    bool checkType;
    SaveLayout saveLayout = SaveLayout::Bus;
    bool readTwice = false;
    bool mmcChosen = false;
    bool romChosen = false;
    bool savSizeByHand = false;
    bool layoutByHand = false;
    bool restoring = false; // restore() shows the stored choices
    QVBoxLayout *labelColumn;
    QVBoxLayout *listColumn;
    QVBoxLayout *checkLayout;
    QHBoxLayout *choicesRow;
    QVBoxLayout *mainLayout;
};
