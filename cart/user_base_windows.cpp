// The user's base folders on Windows: the XDG variables when they name an
// absolute folder (as the tests set them), else the profile's own folders,
// %APPDATA% for data and settings and %LOCALAPPDATA% for the cache, which
// stays on this machine.
#include "cart/data_dir.h"

#include <QDir>

namespace {

struct BaseRule {
    const char *variable;
    const char *windows;
};

BaseRule base_rule(UserBase base)
{
    switch (base) {
    case UserBase::Data:
        return {"XDG_DATA_HOME", "APPDATA"};
    case UserBase::Config:
        return {"XDG_CONFIG_HOME", "APPDATA"};
    case UserBase::Cache:
        break;
    }
    return {"XDG_CACHE_HOME", "LOCALAPPDATA"};
}

// A variable's folder when it names an absolute one: a drive's ("C:\...")
// or a share's ("\\host\share"), never one relative to the current drive.
QString absolute_folder(const char *variable)
{
    const QString value = QDir::fromNativeSeparators(qEnvironmentVariable(variable));
    const bool drive = value.size() >= 3 && value.at(0).isLetter() && value.at(1) == QLatin1Char(':')
                       && value.at(2) == QLatin1Char('/');
    return drive || value.startsWith(QLatin1String("//")) ? QDir::cleanPath(value) : QString();
}

} // namespace

QString user_base_dir(UserBase base)
{
    const BaseRule rule = base_rule(base);
    const QString own = absolute_folder(rule.variable);
    return own.isEmpty() ? absolute_folder(rule.windows) : own;
}

QString user_base_missing(UserBase base)
{
    const BaseRule rule = base_rule(base);
    return QStringLiteral("neither %1 nor %2 names an absolute folder")
        .arg(QLatin1String(rule.variable), QLatin1String(rule.windows));
}
