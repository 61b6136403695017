#include "qt/window/unitview.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>

#include "model/form.h"
#include "qt/host/sessionhost.h"

namespace quorvel {

namespace {

constexpr char OwnTip[] = "quorvelLiveToolTip";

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
    setGreyed(snapshot.state.LineLost);
}

void UnitView::setGreyed(bool greyed)
{
    const QString tip = m_lastReport.isValid()
                            ? QStringLiteral("Valor do relatório das %1: a linha está perdida")
                                  .arg(m_lastReport.toString(QStringLiteral("HH:mm:ss")))
                            : QStringLiteral("A linha está perdida: valor antigo");
    forEachValueBox([&](const QString &name) {
        auto *box = qobject_cast<QLineEdit *>(m_control(name));
        if (!box)
            return;
        // Drawn again each time: the colour of the box's own face may have reset its palette.
        const QColor wanted = QApplication::palette(box).color(
            greyed ? QPalette::Disabled : QPalette::Active, QPalette::Text);
        if (box->palette().color(QPalette::Active, QPalette::Text) != wanted) {
            QPalette palette = box->palette();
            palette.setColor(QPalette::Active, QPalette::Text, wanted);
            palette.setColor(QPalette::Inactive, QPalette::Text, wanted);
            box->setPalette(palette);
        }
        if (greyed && !m_greyed)
            box->setProperty(OwnTip, box->toolTip());
        if (greyed && box->toolTip() != tip && !box->text().isEmpty())
            box->setToolTip(tip);
        if (!greyed && m_greyed)
            box->setToolTip(box->property(OwnTip).toString());
    });
    m_greyed = greyed;
}

QString UnitView::fileName(const Form &form, const QString &what, const QString &suffix)
{
    return fileName(QString::fromStdString(form.txtDevice(0).text),
                    QString::fromStdString(form.txtDevice(1).text), what, suffix);
}

QString UnitView::fileName(const QString &model, const QString &esn, const QString &what,
                           const QString &suffix)
{
    QStringList parts{what};
    for (QString part : {model, esn}) {
        part.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
        if (!part.isEmpty())
            parts << part;
    }
    parts << QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return parts.join(QLatin1Char('_')) + QLatin1Char('.') + suffix;
}

} // namespace quorvel
