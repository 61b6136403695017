/*
 * Lays out the traffic panel: a text pane and a hexadecimal pane side by side, a row for finding,
 * pausing, clearing, hiding polls, copying and saving, and a command line beneath. Pausing, hiding
 * polls, clearing and the unit name are applied to both panes. m_lastUsed records the pane the
 * user last moved the cursor in, and copying and the save dialog's default format follow it. find
 * moves cursors itself with m_syncing set, so those moves don't count as the user's. Typed
 * commands go through sendTyped to the m_sender callback, write commands confirmed first, and
 * sendAnswered shows the outcome.
 */
#include "qt/window/trafficpanel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include "qt/files/safefile.h"
#include "qt/window/filechooser.h"
#include "qt/window/hexview.h"
#include "qt/window/trafficview.h"
#include "qt/window/unitview.h"

namespace quorvel {

namespace {

// Command history length; older commands are dropped from the front.
constexpr qsizetype HistoryKept = 100;

QPushButton *button(const QString &text, const char *name, const QString &tip, QWidget *parent)
{
    // Parented to the panel, so Qt deletes it with the panel; an empty tip leaves no tooltip.
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    return b;
}

} // namespace

TrafficPanel::TrafficPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trafficPanel"));
    m_text = new TrafficView(this);
    m_hex = new HexView(this);
    // The find row and the command row take two of the five lines the view alone would keep, so
    // that the panel asks no more height of a small screen than the view did.
    const int lines = m_text->fontMetrics().lineSpacing() * 3;
    m_text->setMinimumHeight(lines);
    m_hex->setMinimumHeight(lines);
    // The text pane counts as last used until the user moves a cursor in either pane.
    m_lastUsed = m_text;
    for (QPlainTextEdit *view :
         {static_cast<QPlainTextEdit *>(m_text), static_cast<QPlainTextEdit *>(m_hex)})
        connect(view, &QPlainTextEdit::cursorPositionChanged, this, [this, view] {
            // Cursor moves made while find runs don't count; find sets m_lastUsed itself.
            if (!m_syncing)
                m_lastUsed = view;
        });

    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("trafficFind"));
    m_find->setPlaceholderText(QStringLiteral("Localizar (Ctrl+F; Enter: próxima)"));
    m_findNote = new QLabel(this);
    m_findNote->setObjectName(QStringLiteral("trafficFindNote"));
    auto *next = button(QStringLiteral("Próxima"), "trafficFindNext", QString(), this);
    auto *previous = button(QStringLiteral("Anterior"), "trafficFindPrevious", QString(), this);
    m_pause = button(QStringLiteral("Pausar"), "trafficPause",
                     QStringLiteral("Para de mostrar linhas novas; elas são guardadas e aparecem "
                                    "ao continuar"),
                     this);
    m_pause->setCheckable(true);
    m_held = new QLabel(this);
    m_held->setObjectName(QStringLiteral("trafficHeld"));
    auto *clear = button(QStringLiteral("Limpar"), "trafficClear",
                         QStringLiteral("Esvazia a vista (o log em arquivo fica como está)"), this);
    m_polls =
        button(QStringLiteral("Ocultar consultas"), "trafficHidePolls",
               QStringLiteral("Oculta a consulta periódica de status e a resposta a ela"), this);
    m_polls->setCheckable(true);
    auto *copy =
        button(QStringLiteral("Copiar linhas"), "trafficCopy",
               QStringLiteral("Copia as linhas selecionadas, inteiras (Ctrl+Shift+C)"), this);
    auto *save = button(QStringLiteral("Salvar…"), "trafficSave",
                        QStringLiteral("Salva o tráfego mostrado num arquivo"), this);

    const auto findNext = [this](bool backwards) {
        // Empty search text clears the note without searching; otherwise the note shows only when
        // nothing matched in either pane.
        m_findNote->setText(m_find->text().isEmpty() || find(m_find->text(), backwards)
                                ? QString()
                                : QStringLiteral("não encontrado"));
    };
    connect(m_find, &QLineEdit::returnPressed, this, [findNext] { findNext(false); });
    connect(next, &QPushButton::clicked, this, [findNext] { findNext(false); });
    connect(previous, &QPushButton::clicked, this, [findNext] { findNext(true); });
    // The toggle goes to setPaused, which also keeps the button's text in step.
    connect(m_pause, &QPushButton::toggled, this, &TrafficPanel::setPaused);
    connect(clear, &QPushButton::clicked, this, &TrafficPanel::clearLines);
    connect(m_polls, &QPushButton::toggled, this, &TrafficPanel::setPollsHidden);
    connect(copy, &QPushButton::clicked, this, &TrafficPanel::copySelectedLines);
    connect(save, &QPushButton::clicked, this, &TrafficPanel::askSave);
    // The held count comes from the text pane only.
    connect(m_text, &LineLog::heldChanged, this, &TrafficPanel::showHeld);
    // Ctrl+F and Ctrl+Shift+C are the window's (its menu's), so that they work from anywhere in it.

    m_command = new QLineEdit(this);
    m_command->setObjectName(QStringLiteral("trafficCommand"));
    m_command->setPlaceholderText(
        QStringLiteral("Comando para a unidade (Enter envia; ↑/↓: anteriores)"));
    m_command->setFont(m_text->font());
    // The filter takes Up and Down for the history before the line edit sees them.
    m_command->installEventFilter(this);
    auto *send = button(QStringLiteral("Enviar"), "trafficSend",
                        QStringLiteral("Envia o comando à unidade, terminado em CR"), this);
    m_commandNote = new QLabel(this);
    m_commandNote->setObjectName(QStringLiteral("trafficCommandNote"));
    m_commandNote->setTextFormat(Qt::PlainText);
    const auto sendLine = [this] {
        // The field is cleared only when sendTyped accepts; a blank line or a declined write stays
        // for editing.
        if (sendTyped(m_command->text()))
            m_command->clear();
    };
    connect(m_command, &QLineEdit::returnPressed, this, sendLine);
    connect(send, &QPushButton::clicked, this, sendLine);

    auto *tools = new QHBoxLayout;
    tools->addWidget(m_find, 1);
    tools->addWidget(next);
    tools->addWidget(previous);
    tools->addWidget(m_findNote);
    tools->addSpacing(12);
    tools->addWidget(m_pause);
    tools->addWidget(m_held);
    tools->addWidget(clear);
    tools->addWidget(m_polls);
    tools->addSpacing(12);
    tools->addWidget(copy);
    tools->addWidget(save);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_text);
    split->addWidget(m_hex);
    split->setChildrenCollapsible(false);
    // The hexadecimal pane as wide as its rows; the text pane, whose lines are longer than any
    // screen, takes the rest.
    split->setStretchFactor(0, 1);
    // Stretch 0 keeps the hexadecimal pane at its own width while the window grows.
    split->setStretchFactor(1, 0);

    auto *typed = new QHBoxLayout;
    typed->addWidget(m_command, 1);
    typed->addWidget(send);
    typed->addWidget(m_commandNote, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(tools);
    column->addWidget(split, 1);
    column->addLayout(typed);
}

void TrafficPanel::focusFind()
{
    m_find->setFocus(Qt::ShortcutFocusReason);
    m_find->selectAll();
}

QPlainTextEdit *TrafficPanel::lastUsed() const
{
    return m_lastUsed;
}

namespace {

// Finds in one view after its cursor, round from the other end.
bool findIn(QPlainTextEdit *view, const QString &text, bool backwards)
{
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // Searches from the cursor first; only a miss wraps round.
    if (view->find(text, flags))
        return true;
    QTextCursor cursor = view->textCursor();
    const QTextCursor saved = cursor;
    // Restarts from the far end: the start going forward, the end going backward.
    cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    view->setTextCursor(cursor);
    if (view->find(text, flags))
        return true;
    // A search that finds nothing even after wrapping leaves the cursor where it was.
    view->setTextCursor(saved);
    return false;
}

} // namespace

bool TrafficPanel::find(const QString &text, bool backwards)
{
    m_text->catchUp();
    m_hex->catchUp();
    // Set before any cursor moves so the cursorPositionChanged handlers leave m_lastUsed alone.
    m_syncing = true;
    // The text pane is searched first; the hexadecimal pane only when the text has no match.
    bool found = findIn(m_text, text, backwards);
    if (found) {
        // The same line in the other pane: the same bytes, as many of them after it.
        const int row = m_text->textCursor().blockNumber();
        const LineLog::Line *line = m_text->lineAtRow(row);
        // Finds the same line in the hex pane by key and its rank from the newest; with no line or
        // no match there, the hex cursor goes to the document's start.
        if (!line || !m_hex->selectByKey(line->key, m_text->rankFromEnd(row)))
            m_hex->setTextCursor(QTextCursor(m_hex->document()));
        m_hex->ensureCursorVisible();
        m_text->ensureCursorVisible();
        m_lastUsed = m_text;
    } else if ((found = findIn(m_hex, text, backwards))) {
        m_hex->ensureCursorVisible();
        m_lastUsed = m_hex;
    }
    // A match above the newest lines holds both panes there, as scrolling up would; one among
    // them leaves them following.
    if (found) {
        m_text->followIfAtNewest();
        m_hex->followIfAtNewest();
    }
    // Cleared before returning so later cursor moves count as the user's again.
    m_syncing = false;
    return found;
}

QString TrafficPanel::copySelectedLines()
{
    // Both panes are LineLogs and lastUsed is always one of them, so the cast holds.
    auto *view = static_cast<LineLog *>(lastUsed());
    const QTextCursor cursor = view->textCursor();
    // A line of several rows (in hexadecimal) goes whole too.
    const int firstRow =
        view->rowsOfLine(view->document()->findBlock(cursor.selectionStart()).blockNumber()).first;
    const auto [lastFirst, lastRows] =
        view->rowsOfLine(view->document()->findBlock(cursor.selectionEnd()).blockNumber());
    QTextBlock block = view->document()->findBlockByNumber(firstRow);
    const QTextBlock last = view->document()->findBlockByNumber(lastFirst + lastRows - 1);
    QStringList lines;
    // isValid stops at the document's end should last never be met.
    for (; block.isValid(); block = block.next()) {
        lines << block.text();
        if (block == last)
            break;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    QApplication::clipboard()->setText(text);
    return text;
}

void TrafficPanel::setUnit(const QString &model, const QString &esn)
{
    m_model = model;
    m_esn = esn;
    // No ESN means no unit text, even with a model; model "X" and ESN "123" give "X ESN 123", no
    // model gives "ESN 123".
    const QString unit = esn.isEmpty() ? QString()
                                       : (model.isEmpty() ? QString() : model + QLatin1Char(' ')) +
                                             QStringLiteral("ESN ") + esn;
    m_text->setUnit(unit);
    m_hex->setUnit(unit);
}

void TrafficPanel::setPortOpen(bool open, qint64 when)
{
    // A repeated state changes nothing, so following and portClosed run only on a change.
    if (open == m_portOpen)
        return;
    m_portOpen = open;
    // Opening makes both panes follow the newest lines; closing is told to the hex pane only, with
    // its time.
    if (open) {
        m_text->followNewest();
        m_hex->followNewest();
    } else {
        m_hex->portClosed(when);
    }
}

void TrafficPanel::setPaused(bool paused)
{
    if (m_pause->isChecked() != paused)
        m_pause->setChecked(paused); // comes back here through its signal
    m_pause->setText(paused ? QStringLiteral("Continuar") : QStringLiteral("Pausar"));
    m_text->setPaused(paused);
    m_hex->setPaused(paused);
}

void TrafficPanel::setPollsHidden(bool hidden)
{
    if (m_polls->isChecked() != hidden)
        m_polls->setChecked(hidden);
    m_text->setPollsHidden(hidden);
    m_hex->setPollsHidden(hidden);
}

void TrafficPanel::clearLines()
{
    m_text->clearLines();
    m_hex->clearLines();
    // The find note goes too, since it spoke of lines no longer shown.
    m_findNote->clear();
}

void TrafficPanel::showHeld(int held)
{
    // Shown only while paused and with lines held; zero or not paused blanks it.
    m_held->setText(m_text->paused() && held > 0 ? QStringLiteral("%1 retidas").arg(held)
                                                 : QString());
}

QString TrafficPanel::saveTo(const QString &path, bool hex)
{
    const LineLog *view = hex ? static_cast<LineLog *>(m_hex) : m_text;
    const QList<const LineLog::Line *> lines = view->visibleLines();
    // A file sent on says which units it came from, as the plots' exports do: every unit whose
    // lines it holds, and each line with its date.
    QStringList units;
    QStringList texts;
    for (const LineLog::Line *line : lines) {
        // Units in first-seen order without repeats; lines with no ESN add none, and with none at
        // all there is no header line.
        if (!line->esn.isEmpty() && !units.contains(line->esn))
            units << line->esn;
        texts << line->dated;
    }
    QString header;
    if (!units.isEmpty())
        header = QStringLiteral("# %1\n").arg(units.join(QStringLiteral("; ")));
    return safefile::replaceWith(
        path, (header + texts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void TrafficPanel::askSave()
{
    const QString textFilter = QStringLiteral("Linhas de texto (*.txt)");
    const QString hexFilter = QStringLiteral("Bytes em hexadecimal (*.txt)");
    // The dialog opens on the format of the pane last used and writes the user's pick back into
    // chosen.
    QString chosen = m_lastUsed == m_hex ? hexFilter : textFilter;
    const QString path = filechooser::askSave(
        this, {QStringLiteral("Salvar tráfego"), QStringLiteral("trafego/pasta"),
               UnitView::fileName(m_model, m_esn, QStringLiteral("trafego"), QStringLiteral("txt")),
               textFilter + QStringLiteral(";;") + hexFilter, QStringLiteral("txt"), &chosen});
    if (path.isEmpty())
        return;
    // Both filters match *.txt, so the chosen filter's text, not the extension, picks the pane.
    if (const QString error = saveTo(path, chosen == hexFilter); !error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Salvar tráfego"), error);
}

bool TrafficPanel::confirmWrite(const QString &command)
{
    // A confirm callback, when set, takes the dialog's place entirely.
    if (m_confirm)
        return m_confirm(command);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Enviar comando de gravação"),
                    QStringLiteral("%1\n\nEste comando grava na unidade e muda a sua "
                                   "configuração. Enviar assim mesmo?")
                        .arg(command),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("typedWriteQuestion"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("Enviar"), QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(QStringLiteral("Não enviar"), QMessageBox::RejectRole);
    // Enter and Escape both answer "Não enviar", so only a click on "Enviar" sends.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

bool TrafficPanel::sendTyped(const QString &typed)
{
    const QString command = typed.trimmed();
    // Whitespace-only input sends nothing and leaves the history as it was.
    if (command.isEmpty())
        return false;
    // Kept even when not sent, as a terminal keeps it: to correct and send again.
    if (m_history.isEmpty() || m_history.last() != command)
        m_history << command;
    if (m_history.size() > HistoryKept)
        m_history.remove(0, m_history.size() - HistoryKept);
    // Resets browsing to just past the newest entry, with no draft.
    m_historyAt = m_history.size();
    m_draft.clear();
    // Any case of the prefix asks first, "at^prg" included; a declined write is not sent and
    // returns false.
    if (command.startsWith(QLatin1String("AT^PRG"), Qt::CaseInsensitive) &&
        !confirmWrite(command)) {
        m_commandNote->setText(QStringLiteral("Não enviado"));
        return false;
    }
    m_commandNote->setText(QStringLiteral("Enviando…"));
    // With no sender set the command still counts as sent: true is returned and the field cleared.
    if (m_sender)
        m_sender(command);
    return true;
}

void TrafficPanel::sendAnswered(const QString &command, const QString &refusal)
{
    // An empty refusal means the unit took the command.
    m_commandNote->setText(refusal.isEmpty() ? QStringLiteral("Enviado: %1").arg(command)
                                             : refusal);
}

void TrafficPanel::stepHistory(int step)
{
    if (m_history.isEmpty())
        return;
    // Leaving the position past the newest saves what was typed, so stepping back there shows it
    // again.
    if (m_historyAt == m_history.size())
        m_draft = m_command->text();
    // With 3 entries at position 3, Up gives 2; Up at 0 stays at 0, and Down at 3 stays at 3,
    // showing the draft.
    m_historyAt = std::clamp<qsizetype>(m_historyAt + step, 0, m_history.size());
    m_command->setText(m_historyAt == m_history.size() ? m_draft : m_history.at(m_historyAt));
}

bool TrafficPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_command && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepHistory(key == Qt::Key_Up ? -1 : 1);
            // The key is consumed so the line edit does not also act on it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel
