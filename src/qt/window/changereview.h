// The questions around a write: what "Configurar" will change in the unit, in words, before it
// goes; whether "Releitura" may throw away unwritten choices; what a profile would change before
// it is taken; and another unit on the line where choices made for the first one wait. Every
// question goes through one seam, so that tests can answer it or drive the real dialog.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "config/changesummary.h"

class QWidget;

namespace quorvel {

class SessionHost;
struct Snapshot;
namespace profile {
struct Profile;
}

class ChangeReview : public QObject
{
    Q_OBJECT
public:
    struct Question
    {
        QString title;
        QString text;
        QString yes;       // the button that goes ahead
        QString no;        // the one that does not; none for a notice
        bool yesIsDefault; // what Enter does
    };
    using Asker = std::function<bool(const Question &)>;

    ChangeReview(SessionHost &host, QWidget *window);

    // Replaces the dialog (tests); an empty one brings the dialog back.
    void setAsker(Asker asker);
    bool ask(const Question &question);

    // "Configurar": the differences from the unit, asked about; the write is posted if taken.
    void configure();
    // "Releitura" and F5: asked first when choices would be lost.
    void reread();
    // "Abrir" (and Enter in the port field) on a closed port: the unit on the line is read into
    // the window, so unwritten choices left from the last unit are asked about first.
    void openPort();
    // Whether a profile is to be taken into the window, asked with the differences from the unit
    // (or from the window's choices before a read-back); the status bar says what became of it.
    bool openProfile(const profile::Profile &profile, const QString &path);
    void profileSaved(const QString &path);

    // Another unit on the line: asked once for each time the session says so.
    void render(const Snapshot &snapshot);

    // The differences in a list, one per line, for a dialog.
    static QString listed(const config::ChangeSummary &summary);

private:
    void askAboutOtherUnit(const Snapshot &snapshot);
    void note(const QString &text);

    SessionHost &m_host;
    QWidget *m_window;
    Asker m_asker;
    int m_otherUnitAsked = 0;
    bool m_asking = false;
};

} // namespace quorvel
