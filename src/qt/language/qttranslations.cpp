#include "qt/language/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace quorvel {

void installQtTranslations(QCoreApplication &app, QtTexts texts)
{
    auto *translator = new QTranslator(&app);
    const QLocale system = QLocale::system();
    const bool english = system.language() == QLocale::English || system.language() == QLocale::C;
    const bool followSystem = texts == QtTexts::SystemLanguage && !english;
    // Qt's own folder where Qt is installed; beside the programs in the Windows package, which
    // carries the Portuguese catalogue only.
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/translations")};
    const auto load = [&](const QLocale &locale) {
        for (const QString &folder : folders)
            if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
                return true;
        return false;
    };
    if ((followSystem && load(system)) ||
        load(QLocale(QLocale::Portuguese, QLocale::Brazil)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace quorvel
