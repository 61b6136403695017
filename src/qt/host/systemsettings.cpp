#include "qt/host/systemsettings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

namespace quorvel {

SessionSettings systemSessionSettings()
{
    SessionSettings settings;
    const QLocale locale = QLocale::system();
    settings.numberFormat = {locale.decimalPoint().toStdString(),
                             locale.groupSeparator().toStdString()};
    settings.versionMajor = QUORVEL_VERSION_MAJOR;
    settings.versionMinor = QUORVEL_VERSION_MINOR;
    settings.versionRevision = QUORVEL_VERSION_PATCH;
    return settings;
}

QString versionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(QUORVEL_VERSION_MAJOR)
        .arg(QUORVEL_VERSION_MINOR)
        .arg(QUORVEL_VERSION_PATCH);
}

bool adoptFormerSettings(const QString &formerOrganization)
{
    QSettings current;
    if (!current.allKeys().isEmpty() || formerOrganization == QCoreApplication::organizationName())
        return false;
    const QSettings former(current.format(), QSettings::UserScope, formerOrganization,
                           QCoreApplication::applicationName());
    const QStringList keys = former.allKeys();
    for (const QString &key : keys)
        current.setValue(key, former.value(key));
    current.sync();
    return !keys.isEmpty() && current.status() == QSettings::NoError;
}

} // namespace quorvel
