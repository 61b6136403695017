// Qt's own texts (file dialogs, context menus, the command line's headings and messages) in the
// programs' language, so that none of them mixes Qt's English into its Portuguese.
#pragma once

class QCoreApplication;

namespace quorvel {

enum class QtTexts
{
    // The system's language where Qt has a catalogue for it, Brazilian Portuguese otherwise (an
    // English or C locale included): the window, whose file dialogs are the system's own.
    SystemLanguage,
    // Brazilian Portuguese whatever the locale: the tools, every line of which is Portuguese.
    Portuguese,
};

// Installs Qt's catalogue; does nothing when none is found (Qt's translations not installed).
void installQtTranslations(QCoreApplication &app, QtTexts texts);

} // namespace quorvel
