#include "ui/stored_settings.h"

#include "cart/data_dir.h"

QString stored_settings_path()
{
    const QString base = user_base_dir(UserBase::Config);
    return base.isEmpty() ? QString() : base + QStringLiteral("/mdreader/mdreader.conf");
}
