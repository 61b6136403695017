/*
 * Keeps the tooltips and text colour of the unit's value boxes in step with each snapshot. render
 * first works out two maps keyed by box name. whoseValues covers slots whose choice differs from
 * what the unit holds, and rawPidNotes covers OBD values shown undecoded. render then greys or
 * ungreys the boxes by whether the line is lost, and rebuilds each tooltip from the two maps plus
 * a lost-line note. Boxes are reached through the control callback by the names forEachValueBox
 * generates; a name that yields no line edit is skipped. fileName builds file names from what,
 * model, ESN and the current time.
 */
#include "qt/window/unitview.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>

#include "catalog/catalog.h"
#include "config/changesummary.h"
#include "config/configcheck.h"
#include "model/form.h"
#include "protocol/reportvalues.h"
#include "qt/host/sessionhost.h"

namespace quorvel {

namespace {

// Calls each with every value box name, numbered from 1: txtSTTP_1 up to txtSTTP_ReportFields,
// then the small, medium and large slots up to their own counts.
template <typename Each> void forEachValueBox(Each each)
{
    const auto range = [&](const char *name, int count) {
        for (int i = 1; i <= count; ++i)
            each(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
    };
    range("txtSTTP", ReportFields);
    range("txtSmall", SmallSlots);
    range("txtMedium", MediumSlots);
    range("txtLarge", LargeSlots);
}

} // namespace

UnitView::UnitView(QObject *parent, std::function<QWidget *(const QString &)> control)
    : QObject(parent), m_control(std::move(control))
{
}

void UnitView::render(const Snapshot &snapshot)
{
    // The maps are worked out before setTips reads them, and setGreyed runs before it too, because
    // the lost-line note depends on m_greyed.
    m_whose = whoseValues(snapshot);
    m_rawPids = rawPidNotes(snapshot);
    setGreyed(snapshot.state.LineLost);
    setTips();
}

QHash<QString, QString> UnitView::whoseValues(const Snapshot &snapshot)
{
    QHash<QString, QString> out;
    const config::ReadConfiguration &read = snapshot.read;
    // Without an assign read, nothing is known as held, so no box gets a note.
    if (!read.assign)
        return out;
    const Form &form = snapshot.form;
    // Indexed below by run.size as a number, in the order small, medium, large.
    const char *names[3] = {"txtSmall", "txtMedium", "txtLarge"};
    for (const AssignRun &run : AssignMapLayout) {
        // Only slots the state enables are checked; higher-numbered slots never get a note.
        const int enabled = enabledSlots(snapshot.state, run.size);
        for (int i = 1; i <= enabled; ++i) {
            const std::string held = config::heldField(form, read, run.size, i);
            const ComboBox &box = run.size == SlotSize::Small    ? form.cmbSmall(i)
                                  : run.size == SlotSize::Medium ? form.cmbMedium(i)
                                                                 : form.cmbLarge(i);
            QString field = QString::fromStdString(held);
            bool differs = box.text() != held;
            // An OBD slot whose PID entry is changed shows the PID the unit still sends.
            if (const int entry = catalog::pidEntryOf(held); read.pids && entry >= 1) {
                const std::string code = config::heldPid(form, read, entry);
                const std::string &shown = form.cmbOBDPid(entry).text();
                // The shown PID entry is matched on its first two characters, so a shown entry
                // starting "1A" matches held "1A". With no held code, any shown entry other than
                // empty or "N/A" still counts as a change.
                differs = differs || shown.substr(0, 2) != code ||
                          (code.empty() && !shown.empty() && shown != "N/A");
                if (!code.empty())
                    field += QStringLiteral(", PID %1")
                                 .arg(QString::fromStdString(config::pidLabel(code)));
            }
            if (!differs)
                continue;
            // An empty held field gets the generic note; otherwise the note names the field, with
            // its PID appended for an OBD slot.
            const QString value =
                held.empty() ? QStringLiteral("Valor do campo gravado na unidade, que a lista "
                                              "não tem")
                             : QStringLiteral("Valor de %1 (gravado na unidade)").arg(field);
            // Keyed like the box names, for example "txtMedium_2" for the second medium slot.
            out.insert(QStringLiteral("%1_%2")
                           .arg(QLatin1String(names[static_cast<std::size_t>(run.size)]))
                           .arg(i),
                       value + QStringLiteral(": a escolha ao lado ainda não foi gravada"));
        }
    }
    return out;
}

QHash<QString, QString> UnitView::rawPidNotes(const Snapshot &snapshot)
{
    QHash<QString, QString> out;
    for (const ReportValue &value : snapshot.state.LastReport.values) {
        // An OBD slot whose PID the catalogue names is keyed "OBD_XX", plus a unit when decoded.
        if (!value.name.starts_with("OBD_PID") || value.decoded || value.key.size() != 6 ||
            !value.key.starts_with("OBD_"))
            continue;
        // Taking from position 4 leaves the two characters after "OBD_".
        const std::string code = value.key.substr(4);
        // A code the catalogue has a formula for is left alone.
        if (catalog::hasPidFormula(code))
            continue;
        // Only medium and large sources map to a box; a value from any other source gets no note.
        const char *box = value.source == ReportValue::Source::Medium  ? "txtMedium"
                          : value.source == ReportValue::Source::Large ? "txtLarge"
                                                                       : nullptr;
        if (!box)
            continue;
        // Keyed by the value's own index, so the note lands on that slot's box, for example
        // txtLarge_4.
        out.insert(QStringLiteral("%1_%2").arg(QLatin1String(box)).arg(value.index),
                   QStringLiteral("PID %1: sem fórmula padrão; valor mostrado em hexadecimal "
                                  "como a unidade o envia")
                       .arg(QString::fromStdString(code)));
    }
    return out;
}

void UnitView::setGreyed(bool greyed)
{
    forEachValueBox([&](const QString &name) {
        auto *box = qobject_cast<QLineEdit *>(m_control(name));
        if (!box)
            return;
        // Drawn again each time: the colour of the box's own face may have reset its palette.
        const QColor wanted = QApplication::palette(box).color(
            greyed ? QPalette::Disabled : QPalette::Active, QPalette::Text);
        // Compared first, so an unchanged box is not given a new palette on every snapshot.
        if (box->palette().color(QPalette::Active, QPalette::Text) != wanted) {
            QPalette palette = box->palette();
            palette.setColor(QPalette::Active, QPalette::Text, wanted);
            // Inactive is set too, so the colour holds while the window is not focused.
            palette.setColor(QPalette::Inactive, QPalette::Text, wanted);
            box->setPalette(palette);
        }
    });
    // Stored after the boxes are coloured; setTips reads it to decide on the lost-line note.
    m_greyed = greyed;
}

void UnitView::setTips()
{
    // Until reportArrived has given a time, the note says only that the value is old.
    const QString lost = m_lastReport.isValid()
                             ? QStringLiteral("Valor do relatório das %1: a linha está perdida")
                                   .arg(m_lastReport.toString(QStringLiteral("HH:mm:ss")))
                             : QStringLiteral("A linha está perdida: valor antigo");
    forEachValueBox([&](const QString &name) {
        auto *box = qobject_cast<QLineEdit *>(m_control(name));
        if (!box)
            return;
        QStringList tip;
        // The tip lists the whose-value note, then the raw PID note, then the lost-line note, one
        // per line; with none of them the tooltip becomes empty.
        if (const QString whose = m_whose.value(name); !whose.isEmpty())
            tip << whose;
        if (const QString raw = m_rawPids.value(name); !raw.isEmpty())
            tip << raw;
        // Only a box that shows something is marked as holding a lost-line value.
        if (m_greyed && !box->text().isEmpty())
            tip << lost;
        const QString text = tip.join(QLatin1Char('\n'));
        // Compared first, so an unchanged tooltip is not set again on each snapshot.
        if (box->toolTip() != text)
            box->setToolTip(text);
    });
}

QString UnitView::fileName(const Form &form, const QString &what, const QString &suffix)
{
    // The model comes from the first device field and the ESN from the second.
    return fileName(QString::fromStdString(form.txtDevice(0).text),
                    QString::fromStdString(form.txtDevice(1).text), what, suffix);
}

QString UnitView::fileName(const QString &model, const QString &esn, const QString &what,
                           const QString &suffix)
{
    QStringList parts{what};
    for (QString part : {model, esn}) {
        // Every character outside letters, digits, dot and hyphen becomes "_", so "KV 48/20"
        // becomes "KV_48_20". An empty part is left out rather than replaced, so a file with no
        // ESN is named what_model_time.
        part.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
        if (!part.isEmpty())
            parts << part;
    }
    // The time is taken to the second, so two files made within the same second get the same name.
    parts << QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return parts.join(QLatin1Char('_')) + QLatin1Char('.') + suffix;
}

} // namespace quorvel
