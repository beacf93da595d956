#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QVBoxLayout;

// The "About" page: what the program is for, its credits and its two links.
class TabAbout : public QWidget
{
    Q_OBJECT

public:
    explicit TabAbout(QWidget *parent = nullptr);

private:
    QVBoxLayout *pageLayout;
    QGroupBox *groupBox;
    QVBoxLayout *groupLayout;
    QLabel *creditsLabel;
    QLabel *nameLabel;
    QLabel *productLabel;
    QLabel *webSiteLabel;
    QLabel *emailLabel;
    QLabel *descriptionLabel;
};
