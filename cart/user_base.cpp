// The user's base folders on Linux, by the XDG rules (user_base_windows.cpp for Windows).
#include "cart/data_dir.h"

#include <QDir>
#include <QFile>

namespace {

struct BaseRule {
    const char *variable;
    const char *underHome;
};

BaseRule base_rule(UserBase base)
{
    switch (base) {
    case UserBase::Data:
        return {"XDG_DATA_HOME", "/.local/share"};
    case UserBase::Config:
        return {"XDG_CONFIG_HOME", "/.config"};
    case UserBase::Cache:
        break;
    }
    return {"XDG_CACHE_HOME", "/.cache"};
}

// A variable's folder when it names an absolute one.
QString absolute_folder(const char *variable)
{
    const QString value = QFile::decodeName(qgetenv(variable));
    return value.startsWith(QLatin1Char('/')) ? QDir::cleanPath(value) : QString();
}

} // namespace

QString user_base_dir(UserBase base)
{
    const BaseRule rule = base_rule(base);
    const QString own = absolute_folder(rule.variable);
    if (!own.isEmpty())
        return own;
    const QString home = absolute_folder("HOME");
    // "/" as HOME is the root's own choice; its folders are "/.cache", not "//.cache".
    return home.isEmpty() ? QString() : QDir::cleanPath(home + QLatin1String(rule.underHome));
}

QString user_base_missing(UserBase base)
{
    return QStringLiteral("neither %1 nor HOME names an absolute folder").arg(QLatin1String(base_rule(base).variable));
}
