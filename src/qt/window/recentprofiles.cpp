/*
 * Keeps the recent-profile list in QSettings under one key and rebuilds a menu from it each time
 * the menu opens. add puts the absolute path at the front, drops older copies of it and cuts the
 * list to Kept. paths reads back at most Kept entries. fill numbers only the paths that are still
 * files, so the numbers stay consecutive, and each entry emits chosen with its path.
 */
#include "qt/window/recentprofiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace quorvel {

namespace {
const QString Key = QStringLiteral("perfis/recentes");
}

RecentProfiles::RecentProfiles(QObject *parent) : QObject(parent) {}

QStringList RecentProfiles::paths() const
{
    // Trimmed on read as well, so a longer list left in settings still yields at most Kept
    // entries.
    return QSettings().value(Key).toStringList().mid(0, Kept);
}

void RecentProfiles::add(const QString &path)
{
    // Made absolute so the same file reached through different relative paths is stored only once.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = paths();
    list.removeAll(absolute);
    list.prepend(absolute);
    QSettings().setValue(Key, list.mid(0, Kept));
}

void RecentProfiles::attach(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fill(menu); });
    // Also filled right away, not only when aboutToShow fires.
    fill(menu);
}

void RecentProfiles::fill(QMenu *menu)
{
    menu->clear();
    int number = 0;
    for (const QString &path : paths()) {
        if (!QFileInfo(path).isFile())
            continue;
        ++number;
        // "&1 frota.json", the folder in the tip: the name is what a technician recognises.
        QAction *action =
            menu->addAction(QStringLiteral("&%1 %2").arg(number).arg(QFileInfo(path).fileName()));
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setStatusTip(QDir::toNativeSeparators(path));
        connect(action, &QAction::triggered, this, [this, path] { emit chosen(path); });
    }
    // When every stored path is missing, a disabled placeholder keeps the menu from opening empty.
    if (number == 0)
        menu->addAction(QStringLiteral("(nenhum)"))->setEnabled(false);
}

} // namespace quorvel
