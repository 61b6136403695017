#include "qt/host/systemsettings.h"

#include <QLocale>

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

} // namespace quorvel
