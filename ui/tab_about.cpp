/*
 * Builds the whole page once, in the constructor: a group box fills the page and holds one column
 * of labels, running from the credits down to the description. The wording comes from tr() strings
 * and from about_info's constants, and the labels stay as they are first set.
 */
#include "ui/tab_about.h"

#include "ui/about_info.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TabAbout::TabAbout(QWidget *parent)
    : QWidget(parent)
{
    // Giving a layout its widget in the constructor also installs it there. Qt's parent ownership
    // frees these objects with the page, so there is no destructor to keep in step.
    pageLayout = new QVBoxLayout(this);
    // The product's name as the window's title and the console's first line
    // give it.
    groupBox = new QGroupBox(tr("Vireo Driver Series for MD 3.0"), this);
    groupLayout = new QVBoxLayout(groupBox);

    // One arg() call fills all three places at once, so a percent sign and digit inside an
    // attribution is not taken for a placeholder, as chained calls would do.
    creditsLabel = new QLabel(tr("* Squirrel 3.1 stable\n  %1\n\n* Qt 5.15\n  %2\n\n* No-Intro DAT files\n  %3")
                                  .arg(QLatin1String(about_info::squirrelAttribution),
                                       QLatin1String(about_info::qtAttribution),
                                       QLatin1String(about_info::noIntroAttribution)),
                              groupBox);
    groupLayout->addWidget(creditsLabel);

    nameLabel = new QLabel(tr("Cartridge reader client for the Mega Drive / Genesis"), groupBox);
    groupLayout->addWidget(nameLabel);

    productLabel = new QLabel(QString::fromUtf8(about_info::productLines), groupBox);
    groupLayout->addWidget(productLabel);

    webSiteLabel = new QLabel(tr("Web site: <a href=\"%1\">%1</a>")
                                  .arg(QLatin1String(about_info::webSite)),
                              groupBox);
    // Without this a click would only emit linkActivated(), which nothing here is connected to.
    webSiteLabel->setOpenExternalLinks(true);
    groupLayout->addWidget(webSiteLabel);

    emailLabel = new QLabel(tr("Email: <a href=\"mailto:%1\">%1</a>")
                                .arg(QLatin1String(about_info::supportEmail)),
                            groupBox);
    emailLabel->setOpenExternalLinks(true);
    groupLayout->addWidget(emailLabel);

    descriptionLabel = new QLabel(tr("This program and device, called set, enables to:\n"
                                     "- make game backups from owned cartridges and play them on PC,\n"
                                     "- transfer game saves between cartridge and PC,\n"
                                     "- update the reader's firmware.\n"),
                                  groupBox);
    groupLayout->addWidget(descriptionLabel);

    pageLayout->addWidget(groupBox);
}
