/*
 * Routes every file dialog through one function-local replacement, which answers in place of
 * QFileDialog while it is set. Save dialogs also keep a last-used folder for each kind of file in
 * QSettings.
 */
#include "qt/window/filechooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace quorvel::filechooser {

namespace {
std::function<QString(const Request &)> &chooser()
{
    // One static for the whole process, so a replacement set once answers every later dialog until
    // it is cleared.
    static std::function<QString(const Request &)> instead;
    return instead;
}
} // namespace

QString ask(QWidget *parent, const Request &request)
{
    if (chooser())
        return chooser()(request);
    return request.mode == Mode::Open
               ? QFileDialog::getOpenFileName(parent, request.title, request.path, request.filter,
                                              request.selectedFilter)
               : QFileDialog::getSaveFileName(parent, request.title, request.path, request.filter,
                                              request.selectedFilter);
}

void setChooser(std::function<QString(const Request &)> instead)
{
    chooser() = std::move(instead);
}

QString rememberedFolder(const QString &key)
{
    const QString folder = QSettings().value(key).toString();
    // An unset key, or a folder that no longer exists, falls back to the home folder.
    return folder.isEmpty() || !QFileInfo(folder).isDir() ? QDir::homePath() : folder;
}

QString askSave(QWidget *parent, const SaveAs &save)
{
    QString path = ask(parent, {Mode::Save, save.title,
                                QDir(rememberedFolder(save.folderKey)).filePath(save.fileName),
                                save.filter, save.selectedFilter});
    // A cancelled dialog returns early, so the remembered folder stays as it was.
    if (path.isEmpty())
        return {};
    const QString suffix = QLatin1Char('.') + save.suffix;
    // Compared without regard to case: with suffix csv, "dados" becomes "dados.csv" while
    // "dados.CSV" is kept as chosen.
    if (!save.suffix.isEmpty() && !path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    QSettings().setValue(save.folderKey, QFileInfo(path).absolutePath());
    return path;
}

} // namespace quorvel::filechooser
