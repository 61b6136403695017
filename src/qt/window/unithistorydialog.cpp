/*
 * Shows the ledger records for one ESN in a nine-column table, with a note above it. The
 * constructor builds the widgets. When no question can be asked (no ESN, an address that does not
 * parse, or the ledger turned off), it fills at once with the reason. Otherwise it starts a task
 * on the global thread pool. That task first sends any records kept in the spool, then asks the
 * ledger for the ESN's history. The answer reaches the main thread through a queued call, and fill
 * writes the note and rows, marks the dialog answered and emits filled.
 */
#include "unithistorydialog.h"

#include "qt/ledger/result.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include "qt/ledger/spool.h"

namespace quorvel {

namespace {

// The words a technician reads for a result the ledger names; a name this program does not know
// as it stands.
QString resultWords(const QString &result)
{
    const std::optional<ledger::Result> known = ledger::resultNamed(result);
    return known ? ledger::resultWords(*known) : result;
}

} // namespace

UnitHistoryDialog::UnitHistoryDialog(const QString &esn, const QString &url, QWidget *parent)
    : QDialog(parent), m_esn(esn)
{
    setWindowTitle(QStringLiteral("Histórico da unidade"));
    setObjectName(QStringLiteral("UnitHistoryDialog"));
    auto *layout = new QVBoxLayout(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("historyNote"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_note);
    m_table = new QTableWidget(0, 9, this);
    m_table->setObjectName(QStringLiteral("historyTable"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Data e hora"), QStringLiteral("Resultado"), QStringLiteral("Etapa"),
         QStringLiteral("Estação"), QStringLiteral("Porta"), QStringLiteral("Versão"),
         QStringLiteral("Perfil"), QStringLiteral("Segundos"), QStringLiteral("Mensagem")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 360);

    QString problem;
    // The ESN is tested before the parse result, so with both an empty ESN and a bad address the
    // dialog names the missing unit.
    const std::optional<ledger::Location> where = ledger::parseLocation(url, &problem);
    if (esn.isEmpty()) {
        fill({}, QStringLiteral("Nenhuma unidade identificada: abra a porta da unidade e espere "
                                "a identificação."));
        return;
    }
    if (!where) {
        fill({}, QStringLiteral("O endereço do histórico nas configurações é inválido: %1")
                     .arg(problem));
        return;
    }
    if (where->kind == ledger::Location::Kind::None) {
        fill({}, QStringLiteral("O histórico está desligado nas configurações."));
        return;
    }
    m_note->setText(QStringLiteral("ESN %1: consultando o histórico %2…").arg(esn, where->text));
    // The QPointer lets the queued answer tell whether the dialog was closed and deleted while the
    // ledger was being asked; fill runs only while it still exists.
    QPointer<UnitHistoryDialog> self(this);
    // The location and ESN are copied into the task, so the task reads nothing from the dialog
    // while it runs.
    const ledger::Location location = *where;
    QThreadPool::globalInstance()->start([self, location, esn] {
        ledger::Ledger ledger(location);
        // A record the window kept back is part of the unit's story.
        ledger::Spool spool(ledger::Spool::pathFor(location));
        // What cannot be sent now stays kept for the next time; the question is asked anyway.
        if (spool.holdsRecords())
            (void)spool.sendTo(ledger);
        ledger::Filter filter;
        filter.esn = esn;
        std::vector<ledger::Record> records;
        const ledger::Error problem = ledger.history(filter, records);
        // The answer is queued on the application object rather than on the dialog, so it is
        // delivered even after the dialog is gone, and the self check then decides whether
        // anything is filled.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, records = std::move(records), problem, text = location.text] {
                if (self)
                    self->fill(records, problem.ok()
                                            ? QString()
                                            : QStringLiteral("O histórico %1 não respondeu: %2")
                                                  .arg(text, problem.text));
            },
            Qt::QueuedConnection);
    });
}

void UnitHistoryDialog::fill(const std::vector<ledger::Record> &records, const QString &problem)
{
    // Set first, so answered() turns true for the early fills that asked nothing as well as for
    // the ledger's answer.
    m_answered = true;
    if (!problem.isEmpty())
        m_note->setText(problem);
    else if (records.empty())
        m_note->setText(QStringLiteral("ESN %1: nenhum registro no histórico.").arg(m_esn));
    else if (records.size() == 1)
        m_note->setText(QStringLiteral("ESN %1: 1 registro.").arg(m_esn));
    else
        m_note->setText(QStringLiteral("ESN %1: %2 registros, do mais novo ao mais antigo.")
                            .arg(m_esn)
                            .arg(records.size()));
    // Setting the row count drops the rows of any earlier fill; an empty record list leaves the
    // table empty.
    m_table->setRowCount(static_cast<int>(records.size()));
    const QLocale locale;
    for (int row = 0; row < static_cast<int>(records.size()); ++row) {
        const ledger::Record &r = records[static_cast<std::size_t>(row)];
        QString message = r.message;
        // Differences follow the message; for example, message "m" with differences {"a", "b"}
        // becomes "m: a; b".
        if (!r.differences.isEmpty())
            message += QStringLiteral(": ") + r.differences.join(QStringLiteral("; "));
        // The cells follow the nine header labels in order. An empty profile name shows
        // "(janela)". Seconds get one decimal in the current locale, so 12.34 shows as "12.3" or
        // "12,3".
        const QStringList cells{
            r.time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
            resultWords(r.result),
            r.step,
            r.station,
            r.port,
            r.version,
            r.profileName.isEmpty() ? QStringLiteral("(janela)") : r.profileName,
            locale.toString(r.seconds, 'f', 1),
            message,
        };
        for (int column = 0; column < cells.size(); ++column) {
            // Each cell's tooltip repeats its full text, which the last column may cut short.
            auto *item = new QTableWidgetItem(cells.at(column));
            item->setToolTip(cells.at(column));
            m_table->setItem(row, column, item);
        }
    }
    // The message takes what is left, cut short where it must (its tooltip holds all of it).
    for (int column = 0; column + 1 < m_table->columnCount(); ++column)
        m_table->resizeColumnToContents(column);
    // Emitted after every fill, the early ones included, once the note and table are final.
    emit filled();
}

} // namespace quorvel
