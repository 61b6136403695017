// Profiles from the window: saving what it shows, opening one into it, and the file dialogs with
// a suggested name and the folder used last.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace quorvel {

class SessionHost;
namespace profile {
struct Profile;
}

class ProfileDialogs : public QObject
{
    Q_OBJECT
public:
    // Failures are shown through showMessage, on the window's thread.
    ProfileDialogs(SessionHost &host, QWidget *window,
                   std::function<void(const QString &)> showMessage);

    // Saves the configuration now shown; "" or the reason it failed.
    QString saveTo(const QString &path);
    // Loads a profile into the window's lists and boxes, checked against what the identified
    // unit offers; a failure found there is shown in a message.
    QString openFrom(const QString &path);
    // Model and ESN of the unit shown, as a file name.
    QString suggestedName() const;

    void askSave();
    void askOpen();
    // Opens a profile the technician picked elsewhere (a recent one), as askOpen does.
    void openChosen(const QString &path);
    // The folder profiles were opened from or saved to last, remembered across runs.
    QString folder() const;

    // Asked before a loaded profile is taken (false: it is not); told of a profile saved.
    void setReview(std::function<bool(const profile::Profile &, const QString &path)> review,
                   std::function<void(const QString &path)> saved);

signals:
    // A profile was saved to, or opened from, path.
    void used(const QString &path);

private:
    static void rememberFolder(const QString &path);

    SessionHost &m_host;
    QWidget *m_window;
    std::function<void(const QString &)> m_showMessage;
    std::function<bool(const profile::Profile &, const QString &)> m_review;
    std::function<void(const QString &)> m_saved;
};

} // namespace quorvel
