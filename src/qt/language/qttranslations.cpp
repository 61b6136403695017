#include "qt/language/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quorvel {

void installQtTranslations(QCoreApplication &app, QtTexts texts)
{
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale system = QLocale::system();
    const bool english = system.language() == QLocale::English || system.language() == QLocale::C;
    const bool followSystem = texts == QtTexts::SystemLanguage && !english;
    if ((followSystem &&
         translator->load(system, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) ||
        translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace quorvel
