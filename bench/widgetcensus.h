// Counts the widgets a window is built from, by kind ("QLabel=31,QLineEdit=57,…"), so that the
// bare toolkit window of the start-up benchmark can be built from the very same numbers. Widgets
// that a Qt widget makes for itself (a combo box's line edit, a text view's scroll bars) are not
// counted: building their owner makes them again.
#pragma once

#include <QMap>
#include <QString>

class QWidget;

namespace widgetcensus {

QMap<QString, int> explicitKinds(const QWidget *root);
int allWidgets(const QWidget *root); // every descendant widget, made by Qt or not
QString format(const QMap<QString, int> &kinds);
QMap<QString, int> parse(const QString &text); // empty on a malformed text

} // namespace widgetcensus
