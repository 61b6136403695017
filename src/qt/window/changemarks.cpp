/*
 * Draws red outlines over a form around the controls whose choice differs from the unit's last
 * read-back. render compares the snapshot's form choices with its read configuration. It finds
 * each differing control by name through m_control and gives it the text of what the unit holds.
 * setMarks swaps the marks in, saving and restoring each control's own tooltip. It also watches
 * the form and the marked controls, so paintEvent redraws whenever they move, resize, show, hide
 * or change enabled state.
 */
#include "qt/window/changemarks.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

#include "qt/window/fromstd.h"
#include "catalog/catalog.h"
#include "qt/host/sessionhost.h"

namespace quorvel {

namespace {

// The dynamic property that holds a marked control's own tooltip while the mark text is added to
// it.
constexpr char OwnTip[] = "quorvelOwnToolTip";

QString slotText(const std::string &text)
{
    return text.empty() ? QStringLiteral("vazio") : qs(text);
}

} // namespace

ChangeMarks::ChangeMarks(QWidget *form, std::function<QWidget *(const QString &)> control)
    : QWidget(form), m_control(std::move(control))
{
    setObjectName(QStringLiteral("changeMarks"));
    // The overlay takes no clicks and paints no background, so it can cover the whole form without
    // hiding or blocking any control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The overlay is sized to the form here; eventFilter keeps the size right on every resize of
    // the form.
    setGeometry(form->rect());
    form->installEventFilter(this);
    raise();
    show();
}

void ChangeMarks::render(const Snapshot &snapshot)
{
    const config::Choices now = config::choicesOf(snapshot.form);
    const config::ReadConfiguration &read = snapshot.read;
    const config::DifferingControls differ = config::differingControls(read, now);
    std::vector<Mark> marks;
    const auto add = [&](const char *name, int index, const QString &unitHolds) {
        // Control names are the prefix and a 1-based index ("chkSTTP" and 5 give "chkSTTP_5"). A
        // name with no control adds no mark.
        if (QWidget *w = m_control(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index)))
            marks.push_back({w, QStringLiteral("Na unidade: %1").arg(unitHolds)});
    };
    for (int i : differ.map)
        add("chkSTTP", i,
            (*read.map)[static_cast<std::size_t>(i - 1)] ? QStringLiteral("enviado")
                                                         : QStringLiteral("não enviado"));
    const char *names[3] = {"cmbSmall", "cmbMedium", "cmbLarge"};
    const std::vector<int> *sizes[3] = {&differ.small, &differ.medium, &differ.large};
    for (int s = 0; s < 3; ++s)
        for (int i : *sizes[s]) {
            const auto &held = (*read.assign)[static_cast<std::size_t>(s)];
            const auto at = static_cast<std::size_t>(i - 1);
            // A slot past the end of what the unit holds is shown as "vazio", as an empty one is.
            add(names[s], i, slotText(at < held.size() ? held[at] : std::string()));
        }
    // PID marks are drawn only when the Model field names an OBD model.
    if (catalog::isObdModel(snapshot.form.txtDevice(0).text))
        for (int i : differ.pids) {
            const std::string &code = (*read.pids)[static_cast<std::size_t>(i - 1)];
            add("cmbOBDPid", i,
                code.empty() ? QStringLiteral("vazio") : qs(config::pidLabel(code)));
        }
    setMarks(std::move(marks));
}

void ChangeMarks::setMarks(std::vector<Mark> marks)
{
    const auto same = [](const std::vector<Mark> &a, const std::vector<Mark> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Mark &x, const Mark &y) {
            return x.widget == y.widget && x.unitHolds == y.unitHolds;
        });
    };
    // The same widgets with the same texts, in the same order, change nothing: no tooltip is
    // touched and nothing is repainted.
    if (same(marks, m_marked))
        return;
    // Old marks are undone first. A destroyed control (a null QPointer) is skipped, and every
    // other one gets its own tooltip back.
    for (const Mark &old : m_marked) {
        if (!old.widget)
            continue;
        old.widget->removeEventFilter(this);
        old.widget->setProperty(Property, QVariant());
        old.widget->setToolTip(old.widget->property(OwnTip).toString());
    }
    m_marked = std::move(marks);
    for (const Mark &mark : m_marked) {
        QWidget *w = mark.widget;
        // The own tooltip is saved before the mark text is added, and the new tooltip is always
        // built from that saved copy, so mark texts never pile up.
        if (!w->property(Property).toBool())
            w->setProperty(OwnTip, w->toolTip());
        w->setProperty(Property, true);
        const QString own = w->property(OwnTip).toString();
        w->setToolTip(own.isEmpty() ? mark.unitHolds : own + QLatin1Char('\n') + mark.unitHolds);
        // A control that moves (the layout, a panel opening) takes its outline along.
        w->installEventFilter(this);
    }
    // Raising again keeps the overlay above any control added to the form since it was built.
    raise();
    update();
}

bool ChangeMarks::isMarked(const QWidget *widget) const
{
    return std::any_of(m_marked.begin(), m_marked.end(),
                       [widget](const Mark &m) { return m.widget == widget; });
}

bool ChangeMarks::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // A resize of the form resizes the overlay; a change on any watched control only repaints. The
    // event is always passed on, never eaten.
    case QEvent::Resize:
        if (watched == parentWidget())
            setGeometry(parentWidget()->rect());
        update();
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ChangeMarks::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(220, 0, 0));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Mark &mark : m_marked) {
        const QWidget *w = mark.widget;
        if (!w || !w->isVisible())
            continue;
        // Just outside the control: its own face stays as it is.
        QRect r(w->mapTo(parentWidget(), QPoint(0, 0)), w->size());
        // A check box stretched by its layout is outlined around its box and caption only.
        if (w->inherits("QCheckBox"))
            r.setWidth(std::min(r.width(), w->sizeHint().width() + 2));
        // Widening by 1.5 on each side with a 2-pixel pen puts the line just outside the control's
        // edge.
        painter.drawRoundedRect(QRectF(r).adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
    }
}

} // namespace quorvel
