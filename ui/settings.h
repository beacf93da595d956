#pragma once

#include <QGroupBox>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The "Settings" group box of the MD page: mapper type, ROM size, save type
// and save size, each chosen from a built-in option list, and the verify
// check box. Each value always equals the value of the row its list shows.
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
    QComboBox *mmcTypeBox;
    QComboBox *romSizeBox;
    QComboBox *savTypeBox;
    QComboBox *savSizeBox;
    QLabel *mmcTypeLabel;
    QLabel *romSizeLabel;
    QLabel *savTypeLabel;
    QLabel *savSizeLabel;
    QCheckBox *verifyBox;
    int32_t mmcType;
    int32_t romSize;
    int32_t savType;
    int32_t savSize;
    bool checkType;
    QVBoxLayout *labelColumn;
    QVBoxLayout *listColumn;
    QVBoxLayout *checkLayout;
    QHBoxLayout *choicesRow;
    QVBoxLayout *mainLayout;
};
