/*
 * Counts a window's descendant widgets by kind, leaving out the ones a Qt widget makes for itself,
 * and turns such counts into a "Kind=N,…" text and back. explicitKinds walks every descendant of
 * the root, drops those madeByQt flags and names the rest with kindOf; format and parse convert
 * between the map and the text.
 */
#include "widgetcensus.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStringList>
#include <QToolButton>

namespace widgetcensus {

namespace {

bool madeByQt(const QWidget *widget, const QWidget *root)
{
    if (qobject_cast<const QSizeGrip *>(widget))
        return true;
    // The walk stops at the root, so containers above the root never make a widget count as Qt's.
    for (const QWidget *p = widget->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QProgressBar *>(p))
            return true;
        // A scroll area's scroll bars and viewport are the toolkit's; what a QScrollArea scrolls
        // is the program's own (the configuration sits in one), with all its widgets.
        if (qobject_cast<const QAbstractScrollArea *>(p)) {
            // Any other scroll area, such as a QPlainTextEdit, has no content here, so everything
            // inside it is Qt's. For a QScrollArea, only what lies outside its content widget is
            // Qt's: the scroll bars and the viewport.
            const auto *area = qobject_cast<const QScrollArea *>(p);
            const QWidget *content = area ? area->widget() : nullptr;
            if (!content || (widget != content && !content->isAncestorOf(widget)))
                return true;
        }
    }
    return false;
}

QString kindOf(const QWidget *w)
{
    // The order matters: QPlainTextEdit, QLabel and QStatusBar are all QFrames, so the QFrame
    // check has to come last.
    if (qobject_cast<const QPlainTextEdit *>(w))
        return QStringLiteral("QPlainTextEdit");
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable() ? QStringLiteral("QComboBox(editable)")
                                   : QStringLiteral("QComboBox");
    if (qobject_cast<const QLineEdit *>(w))
        return QStringLiteral("QLineEdit");
    if (qobject_cast<const QCheckBox *>(w))
        return QStringLiteral("QCheckBox");
    if (qobject_cast<const QPushButton *>(w))
        return QStringLiteral("QPushButton");
    if (qobject_cast<const QToolButton *>(w))
        return QStringLiteral("QToolButton");
    if (qobject_cast<const QProgressBar *>(w))
        return QStringLiteral("QProgressBar");
    if (qobject_cast<const QLabel *>(w))
        return QStringLiteral("QLabel");
    if (qobject_cast<const QStatusBar *>(w))
        return QStringLiteral("QStatusBar");
    if (qobject_cast<const QFrame *>(w))
        return QStringLiteral("QFrame");
    return QStringLiteral("QWidget");
}

} // namespace

QMap<QString, int> explicitKinds(const QWidget *root)
{
    QMap<QString, int> kinds;
    // findChildren searches recursively, so widgets nested at any depth are counted.
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (!madeByQt(w, root))
            ++kinds[kindOf(w)];
    }
    return kinds;
}

int allWidgets(const QWidget *root)
{
    return static_cast<int>(root->findChildren<QWidget *>().size());
}

QString format(const QMap<QString, int> &kinds)
{
    QStringList parts;
    // A QMap iterates in key order, so {QLineEdit:2, QLabel:1} gives "QLabel=1,QLineEdit=2".
    for (auto it = kinds.begin(); it != kinds.end(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(','));
}

QMap<QString, int> parse(const QString &text)
{
    QMap<QString, int> kinds;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = part.split(QLatin1Char('='));
        bool ok = false;
        // "QLabel=3" gives 3. "QLabel" or "a=b=c" leaves ok false, so the whole map comes back
        // empty. A repeated kind keeps its last count.
        const int n = kv.size() == 2 ? kv[1].toInt(&ok) : 0;
        if (!ok || n < 0)
            return {};
        kinds[kv[0]] = n;
    }
    return kinds;
}

} // namespace widgetcensus
