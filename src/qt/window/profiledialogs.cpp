/*
 * Saves and opens profiles through the window's file dialogs, working against the session host.
 * Saving writes the form held in the host's latest snapshot. Opening loads the file and lets the
 * optional review callback veto it, then posts the apply step to the session; an error from that
 * step comes back later through a queued call. Opening records the chosen folder in settings under
 * the key the chooser reads back. Both paths emit used only when their own step returns no error.
 */
#include "qt/window/profiledialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QWidget>

#include "qt/host/sessionhost.h"
#include "qt/profile/profileform.h"
#include "qt/window/filechooser.h"

namespace quorvel {

namespace {
const QString ProfileFilter = QStringLiteral("Perfil (*.json)");
const QString FolderKey = QStringLiteral("perfis/pasta");
} // namespace

ProfileDialogs::ProfileDialogs(SessionHost &host, QWidget *window,
                               std::function<void(const QString &)> showMessage)
    : QObject(window), m_host(host), m_window(window), m_showMessage(std::move(showMessage))
{
}

QString ProfileDialogs::saveTo(const QString &path)
{
    // Before any snapshot has arrived there is nothing to save, so a fixed message is returned and
    // no file is written.
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    if (!snapshot)
        return QStringLiteral("Nada a salvar ainda");
    const QString error = profile::saveProfile(profile::profileFromForm(snapshot->form), path);
    // m_saved hears only of a write that succeeded, and stays empty until setReview is called.
    if (error.isEmpty() && m_saved)
        m_saved(path);
    return error;
}

void ProfileDialogs::setReview(
    std::function<bool(const profile::Profile &, const QString &)> review,
    std::function<void(const QString &)> saved)
{
    m_review = std::move(review);
    m_saved = std::move(saved);
}

QString ProfileDialogs::openFrom(const QString &path)
{
    const profile::ProfileResult loaded = profile::loadProfile(path);
    if (!loaded.ok())
        return loaded.error;
    // A veto by the review callback is not an error: an empty string comes back, so openChosen
    // still emits used and no message is shown.
    if (m_review && !m_review(loaded.profile, path))
        return {};
    // Applied on the session's thread, in order with the technician's other actions; the window
    // shows the result with the next snapshot.
    QPointer<ProfileDialogs> self(this);
    // The profile is copied into the task, which runs after this call returns; the QPointer lets
    // the reply notice that this object was destroyed in the meantime.
    m_host.post([self, p = loaded.profile](Session &s) {
        const QString error = profile::applyProfile(s, p);
        // The task runs on the session's thread, so an error is sent back to this object's thread
        // with a queued call instead of being shown from here.
        if (!error.isEmpty())
            QMetaObject::invokeMethod(
                self,
                [self, error] {
                    // Checked again inside the queued call, because this object may be gone by the
                    // time it runs.
                    if (self)
                        self->m_showMessage(error);
                },
                Qt::QueuedConnection);
    });
    // Success here means only that the profile was queued; a failure while applying it reaches the
    // technician through m_showMessage instead.
    return {};
}

QString ProfileDialogs::suggestedName() const
{
    // Model and ESN name the unit the profile was read from.
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    QString name;
    if (snapshot) {
        const Form &f = snapshot->form;
        QStringList parts;
        // Device texts 0 and 1 are joined with '_' and empty ones are skipped, so "X1" and "" give
        // "X1".
        for (int i : {0, 1})
            if (!f.txtDevice(i).text.empty())
                parts << QString::fromStdString(f.txtDevice(i).text);
        name = parts.join(QLatin1Char('_'));
        // Every character other than letters, digits, dot, underscore and hyphen becomes '_', so
        // "AB 12/3" turns into "AB_12_3".
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    }
    // With no snapshot, or with both texts empty, the name falls back to "perfil.json".
    if (name.isEmpty())
        name = QStringLiteral("perfil");
    return name + QStringLiteral(".json");
}

QString ProfileDialogs::folder() const
{
    return filechooser::rememberedFolder(FolderKey);
}

void ProfileDialogs::rememberFolder(const QString &path)
{
    // Stores the directory of the chosen file, not the file itself, under the key that folder()
    // reads back.
    QSettings().setValue(FolderKey, QFileInfo(path).absolutePath());
}

void ProfileDialogs::askSave()
{
    const QString path =
        filechooser::askSave(m_window, {QStringLiteral("Salvar perfil"), FolderKey,
                                        suggestedName(), ProfileFilter, QStringLiteral("json")});
    if (path.isEmpty())
        return;
    if (const QString error = saveTo(path); !error.isEmpty())
        m_showMessage(error);
    else
        emit used(path);
}

void ProfileDialogs::askOpen()
{
    const QString path =
        filechooser::ask(m_window, {filechooser::Mode::Open, QStringLiteral("Abrir perfil"),
                                    folder(), ProfileFilter});
    if (!path.isEmpty())
        openChosen(path);
}

void ProfileDialogs::openChosen(const QString &path)
{
    // The folder is remembered even when the profile then fails to load.
    rememberFolder(path);
    if (const QString error = openFrom(path); !error.isEmpty())
        m_showMessage(error);
    else
        emit used(path);
}

} // namespace quorvel
