// The window's side of a snapshot: the session's newest state drawn into the widgets, at most
// once a frame, and the traffic and messages it sends.
#include "qt/window/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

#include "qt/host/sessionhost.h"
#include "qt/window/changemarks.h"
#include "qt/window/changereview.h"
#include "qt/window/colours.h"
#include "qt/window/controlrender.h"
#include "qt/window/elidedlabel.h"
#include "qt/window/fromstd.h"
#include "qt/window/lamp.h"
#include "qt/window/listmodel.h"
#include "qt/window/supportbundle.h"
#include "qt/window/trafficpanel.h"
#include "qt/window/trafficview.h"
#include "qt/window/unitview.h"
#include "qt/window/writeledger.h"

namespace quorvel {

// Called for each snapshot the session publishes. A timer that is already running is left alone
// rather than restarted, so a steady stream of snapshots is still drawn once per interval instead
// of being put off for as long as the stream lasts.
void MainWindow::snapshotArrived()
{
    // The first snapshot of a quiet spell waits for the rest of its burst: at most one frame.
    if (!m_frame.isActive())
        m_frame.start(static_cast<int>(m_frameInterval.count()), Qt::PreciseTimer, this);
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    // Only the frame timer is handled here; every other timer goes to the base class.
    if (event->timerId() != m_frame.timerId()) {
        QMainWindow::timerEvent(event);
        return;
    }
    // Stopping makes the frame timer fire once, so the next snapshotArrived can start it again.
    m_frame.stop();
    renderSnapshot();
}

void MainWindow::renderSnapshot()
{
    // Only the newest snapshot is drawn; any that came earlier in the same frame are skipped.
    // Nothing is drawn when there is none, or when it is the very one already shown.
    std::shared_ptr<const Snapshot> snapshot = m_host.takeSnapshot();
    if (!snapshot || snapshot == m_shown)
        return;
    ++m_framesDrawn;
    // The flag is read and cleared before render, because render may set it again for a combo it
    // held back. If inputs were posted since the last frame, or nothing has been shown yet, there
    // is no previous form. Everything is then redrawn, since the widgets may hold values that
    // match neither snapshot.
    const bool touched = std::exchange(m_inputsTouched, false);
    render(*snapshot, touched || !m_shown ? nullptr : &m_shown->form);
    // The ledger sees every shown snapshot in the order it was drawn, which is how it follows a
    // write from start to end.
    m_shown = std::move(snapshot);
    rememberPort(*m_shown);
    m_writeLedger->observe(*m_shown);
}

void MainWindow::postInput(std::function<void(Session &)> action)
{
    // The next frame then redraws every widget instead of trusting a comparison with the form
    // shown before.
    m_inputsTouched = true;
    m_host.post(std::move(action));
}

// With previous null, every part is drawn; otherwise only the parts whose value changed since
// previous.
void MainWindow::render(const Snapshot &snapshot, const Form *previous)
{
    const Form &form = snapshot.form;
    // Only what differs from the snapshot drawn before; reading the widgets back costs more.
    const QString title = qs(form.caption);
    if (windowTitle() != title)
        setWindowTitle(title);

    for (const Bound &b : m_bound) {
        const ControlRef now = b.read(form);
        if (previous && sameControl(b.read(*previous), now))
            continue;
        renderControl(b.widget, now);
    }
    // Shared lists are rebuilt before any combo is drawn, so each combo's index and model checks
    // see the items it will actually show.
    renderSharedLists(form, previous);
    for (Bound &b : m_bound)
        if (std::holds_alternative<const ComboBox *>(b.read(form)) &&
            !renderCombo(b, form, previous))
            m_inputsTouched = true; // held back: compare with the widget next time

    // A colour that colourFromBgr cannot convert draws the lamp with an invalid (empty) QColor.
    m_Led1->setColour(colourFromBgr(form.Led1.backColor).value_or(QColor()));
    // The traffic lamp keeps the colour of the last line it saw; with the port closed there is
    // no traffic, and a green lamp would say there is.
    m_Led2->setColour(snapshot.portOpen ? colourFromBgr(form.Led2.backColor).value_or(QColor())
                                        : QColor());
    m_traffic->setPortOpen(snapshot.portOpen, QDateTime::currentMSecsSinceEpoch());

    const WriteProgress &progress = form.progress;
    // The bar is touched only when step or total changed. With step 3 and total 10 it shows 3 of
    // 10; a total of 0 or less hides it.
    if (!previous || previous->progress.step != progress.step ||
        previous->progress.total != progress.total) {
        if (progress.total > 0) {
            m_progress->setRange(0, progress.total);
            m_progress->setValue(progress.step);
            m_progress->show();
        } else {
            m_progress->hide();
        }
    }

    if (!previous || previous->logNote != form.logNote)
        m_logNote->setTextAndTip(qs(form.logNote));
    if (!previous || previous->statusNote != form.statusNote)
        m_statusNote->setTextAndTip(qs(form.statusNote));
    renderLampCaptions(snapshot);
    if (!previous || previous->stateText != form.stateText) {
        const QString state = qs(form.stateText);
        m_stateText->setText(state);
        m_stateText->setToolTip(state);
    }
    if (!previous || previous->logWhere != form.logWhere) {
        m_chkLog->setToolTip(
            form.logWhere.empty()
                ? QStringLiteral("Grava cada linha enviada e recebida no log do dia, em %1")
                      .arg(logFolder())
                : QStringLiteral("Gravando em %1").arg(qs(form.logWhere)));
    }
    m_marks->render(snapshot);
    m_review->render(snapshot);
    m_unitView->render(snapshot);
    // The first two device fields name the unit in the traffic panel.
    m_traffic->setUnit(qs(form.txtDevice(0).text), qs(form.txtDevice(1).text));
}

// The first bound widget that uses a shared list decides its items. The list is left alone when
// that slot's items equal the previous form's, or when the list already holds them.
void MainWindow::renderSharedLists(const Form &form, const Form *previous)
{
    // Each shared list follows its first slot; a slot whose list differs shows its own.
    for (ListModel *list : {m_smallList, m_mediumList, m_largeList, m_pidList}) {
        const auto first = std::find_if(m_bound.begin(), m_bound.end(),
                                        [list](const Bound &b) { return b.shared == list; });
        if (first == m_bound.end())
            continue;
        const auto combo = [&first](const Form &f) {
            return std::get<const ComboBox *>(first->read(f));
        };
        const std::vector<ComboItem> &items = combo(form)->items;
        if ((previous && combo(*previous)->items == items) || list->items() == items)
            continue;
        // Every widget that shows this list is kept silent while the model is reset, so the change
        // does not come back as a technician's choice. The blockers are released at the end of the
        // loop body.
        std::vector<std::unique_ptr<QSignalBlocker>> blocks;
        for (const Bound &b : m_bound)
            if (b.shared == list)
                blocks.push_back(std::make_unique<QSignalBlocker>(b.widget));
        list->setItems(items);
    }
}

// Returns false only when the port combo was skipped because of the technician's typing. The
// caller then forces a full redraw on the next frame.
bool MainWindow::renderCombo(Bound &binding, const Form &form, const Form *previous)
{
    auto *widget = static_cast<QComboBox *>(binding.widget);
    const ComboBox &combo = *std::get<const ComboBox *>(binding.read(form));
    if (widget == m_cmbPorta && !m_typedPort.settled())
        return false; // the technician's typing is newer than this snapshot
    // Unchanged, unless the shared list it shows was rebuilt for the other slots.
    if (previous && *std::get<const ComboBox *>(binding.read(*previous)) == combo &&
        static_cast<const ListModel *>(widget->model())->items() == combo.items)
        return true;

    // Model, index and text changes below are the snapshot's, not input, so the widget emits
    // nothing while they are made.
    const QSignalBlocker block(widget);
    ListModel *list = binding.shared;
    // When the combo's items differ from its shared list, or it has none, it gets its own
    // ListModel. That model is made once, owned by the window and reused afterwards.
    if (!list || list->items() != combo.items) {
        if (!binding.own)
            binding.own = new ListModel(this);
        list = binding.own;
        if (list->items() != combo.items)
            list->setItems(combo.items);
    }
    if (widget->model() != list)
        widget->setModel(list);
    // An index beyond the list means no selection. For example, listIndex 5 with 3 items gives -1.
    const int index = combo.listIndex < combo.listCount() ? combo.listIndex : -1;
    if (widget->currentIndex() != index)
        widget->setCurrentIndex(index);
    if (widget->isEditable()) {
        const QString text = qs(combo.text());
        if (widget->currentText() != text)
            widget->setEditText(text);
    }
    setOwnEnabled(widget, combo.enabled);
    return true;
}

void MainWindow::showTraffic(const TrafficEntry &entry)
{
    m_traffic->textView()->add(entry);
    m_history->addTraffic(entry, QDateTime::currentMSecsSinceEpoch());
}

void MainWindow::showMessage(const QString &text)
{
    // Not modal: the window goes on showing the dialogue while the message waits.
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("message"));
    box->setTextFormat(Qt::PlainText);
    // The box frees itself when it is closed. Plain text keeps the message from being read as
    // markup.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainWindow::renderLampCaptions(const Snapshot &snapshot)
{
    const Form &form = snapshot.form;
    // A lost line outranks the open or closed state.
    const QString port = snapshot.state.LineLost ? QStringLiteral("Linha perdida")
                         : snapshot.portOpen     ? QStringLiteral("Porta aberta")
                                                 : QStringLiteral("Porta fechada");
    // Green means receiving, dark green means sending, and any other colour means waiting. With
    // the port closed, the caption is empty.
    const QString line = !snapshot.portOpen                         ? QString()
                         : form.Led2.backColor == colour::Green     ? QStringLiteral("Recebendo")
                         : form.Led2.backColor == colour::DarkGreen ? QStringLiteral("Enviando")
                                                                    : QStringLiteral("Aguardando");
    for (auto [lamp, caption, text, what] :
         {std::tuple{static_cast<QWidget *>(m_Led1), m_led1Caption, port, QStringLiteral("Porta")},
          std::tuple{static_cast<QWidget *>(m_Led2), m_led2Caption, line,
                     QStringLiteral("Tráfego")}}) {
        if (caption->text() != text)
            caption->setText(text);
        // For example, "Porta: Porta aberta"; an empty caption shows as a dash, such as "Tráfego:
        // —" when the port is closed.
        const QString tip =
            what + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("—") : text);
        if (lamp->toolTip() != tip)
            lamp->setToolTip(tip);
    }
}

} // namespace quorvel
