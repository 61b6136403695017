// The profiles opened or saved last, newest first, kept across runs; a menu offers them.
#pragma once

#include <QObject>
#include <QStringList>

class QMenu;

namespace quorvel {

class RecentProfiles : public QObject
{
    Q_OBJECT
public:
    static constexpr int Kept = 8;

    explicit RecentProfiles(QObject *parent = nullptr);

    QStringList paths() const;
    // Puts path first, once.
    void add(const QString &path);
    // Fills menu with the profiles, as they are when it opens: a file gone is left out.
    void attach(QMenu *menu);

signals:
    void chosen(const QString &path);

private:
    void fill(QMenu *menu);
};

} // namespace quorvel
