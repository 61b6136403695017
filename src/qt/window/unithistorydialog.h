// "Histórico da unidade": the records the ledger holds for the unit the window identified, newest
// first. The ledger is asked off the window's thread; the dialog fills in when it answers.
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

#include "qt/ledger/ledger.h"

class QLabel;
class QTableWidget;

namespace quorvel {

class UnitHistoryDialog : public QDialog
{
    Q_OBJECT
public:
    // esn: the identified unit's ("" when none is); url: the ledger as the settings name it.
    UnitHistoryDialog(const QString &esn, const QString &url, QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }
    QLabel *note() const { return m_note; }
    // Whether the ledger has answered (or there was nothing to ask).
    bool answered() const { return m_answered; }

signals:
    void filled();

private:
    void fill(const std::vector<ledger::Record> &records, const QString &problem);

    QString m_esn;
    QLabel *m_note = nullptr;
    QTableWidget *m_table = nullptr;
    bool m_answered = false;
};

} // namespace quorvel
