// What the window shows of the unit on the line beyond its controls: the values greyed, with the
// time they are from, while the line is lost; whose value a slot's box shows when the choice beside
// it is not yet written; and file names that say which unit a file is of. The value boxes'
// tooltips are this view's.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QHash>

#include <functional>

namespace quorvel {

struct Form;
struct Snapshot;

class UnitView : public QObject
{
    Q_OBJECT
public:
    // The value boxes are found by name ("txtSmall_3").
    UnitView(QObject *parent, std::function<QWidget *(const QString &)> control);

    void render(const Snapshot &snapshot);
    // What a value box's tooltip says of whose value it shows ("Valor de PWR_VOLT (gravado na
    // unidade)…"), or "" when the choice beside it is what the unit holds.
    static QHash<QString, QString> whoseValues(const Snapshot &snapshot);
    // What a box showing an OBD value raw says of it: that its PID has no standard formula.
    static QHash<QString, QString> rawPidNotes(const Snapshot &snapshot);
    void reportArrived(const QDateTime &receivedAt) { m_lastReport = receivedAt; }
    bool greyed() const { return m_greyed; }

    // "relatorio_KV4820_123456_20261213_104512.csv": what, the unit's model and ESN, the time.
    static QString fileName(const Form &form, const QString &what, const QString &suffix);
    static QString fileName(const QString &model, const QString &esn, const QString &what,
                            const QString &suffix);

private:
    void setGreyed(bool greyed);
    void setTips();

    std::function<QWidget *(const QString &)> m_control;
    QDateTime m_lastReport;
    bool m_greyed = false;
    QHash<QString, QString> m_whose;
    QHash<QString, QString> m_rawPids;
};

} // namespace quorvel
