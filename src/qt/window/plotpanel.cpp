/*
 * Builds the "Gráficos" panel: a list of series to tick next to a PlotView, the span, pause, zoom
 * and export controls above them, and the cursor read-out and report count below. The window calls
 * dataAdded after reports arrive. dataAdded spots a new unit through PlotData's generation, adds
 * list items for new series, ticks defaults once and passes the ticked keys to the view. The view
 * answers through viewChanged and pauseRequested, which keep the button texts, enabled states and
 * labels current. The exports write what the view shows through safefile.
 */
#include "qt/window/plotpanel.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "qt/files/safefile.h"
#include "qt/report/reportrow.h"
#include "qt/window/filechooser.h"
#include "qt/window/plotdata.h"
#include "qt/window/plotview.h"
#include "qt/window/unitview.h"

namespace quorvel {

namespace {

// What a technician checking an installation looks at first: engine speed, speed, coolant
// temperature, fuel level.
const QStringList DefaultSeries{QStringLiteral("OBD_0C_"), QStringLiteral("OBD_0D_"),
                                QStringLiteral("OBD_05_"), QStringLiteral("OBD_2F_"),
                                QStringLiteral("SPD")};
// Each prefix ticks at most one series, and ticking stops at four, so SPD, fifth in the list, is
// ticked only when one of the first four prefixes matched nothing.
constexpr int MaxDefaultSeries = 4;
const QString ExportFolderKey = QStringLiteral("graficos/pasta");

QString seriesCaption(const PlotData::Series &s)
{
    return s.unit.isEmpty() ? s.label : QStringLiteral("%1 (%2)").arg(s.label, s.unit);
}

} // namespace

PlotPanel::PlotPanel(const PlotData &data, QWidget *parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("plotPanel"));
    m_view = new PlotView(m_data, this);

    m_series = new QListWidget(this);
    m_series->setObjectName(QStringLiteral("plotSeries"));
    m_series->setAccessibleName(QStringLiteral("Séries disponíveis"));
    auto *seriesCaption = new QLabel(QStringLiteral("Séries &disponíveis"), this);
    seriesCaption->setBuddy(m_series);
    // Any change to an item, its check state included, refreshes the view's keys. seriesAppeared
    // and dataAdded block the list's signals while they edit it, then update the view themselves.
    connect(m_series, &QListWidget::itemChanged, this, &PlotPanel::shownChanged);

    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("plotSpan"));
    for (int minutes : {1, 5, 15})
        m_span->addItem(QStringLiteral("últimos %1 min").arg(minutes), minutes);
    // Set before the connect below, so this choice does not call setSpan.
    m_span->setCurrentIndex(1);
    auto *spanCaption = new QLabel(QStringLiteral("&Mostrar"), this);
    spanCaption->setBuddy(m_span);
    connect(m_span, &QComboBox::currentIndexChanged, this,
            [this] { m_view->setSpan(std::chrono::minutes(m_span->currentData().toInt())); });

    m_pause = new QPushButton(QStringLiteral("Pa&usar"), this);
    m_pause->setObjectName(QStringLiteral("plotPause"));
    m_pause->setCheckable(true);
    m_pause->setToolTip(QStringLiteral("Para de rolar; os relatórios continuam sendo coletados "
                                       "(Espaço nos gráficos)"));
    // A two-way link: the button drives the view, and Space in the view asks the button to toggle,
    // so both stay in step. setPaused ignores an unchanged value, so the loop ends there.
    connect(m_pause, &QPushButton::toggled, m_view, &PlotView::setPaused);
    connect(m_view, &PlotView::pauseRequested, m_pause, &QPushButton::setChecked);

    m_zoomIn = new QPushButton(QStringLiteral("&Zoom +"), this);
    m_zoomIn->setObjectName(QStringLiteral("plotZoomIn"));
    m_zoomIn->setToolTip(QStringLiteral("Amplia em torno do cursor (+ nos gráficos; ou arraste "
                                        "sobre um trecho)"));
    // Halving keeps the cursor's time, or the middle, in place and shows half as much time.
    // Doubling goes back to the chosen span once the wider range would reach it.
    connect(m_zoomIn, &QPushButton::clicked, this, [this] { m_view->zoomBy(0.5); });
    m_zoomOut = new QPushButton(QStringLiteral("Zoom −"), this);
    m_zoomOut->setObjectName(QStringLiteral("plotZoomOut"));
    m_zoomOut->setToolTip(QStringLiteral("Reduz (− nos gráficos)"));
    connect(m_zoomOut, &QPushButton::clicked, this, [this] { m_view->zoomBy(2.0); });
    m_whole = new QPushButton(QStringLiteral("&Ver tudo"), this);
    m_whole->setObjectName(QStringLiteral("plotWhole"));
    m_whole->setToolTip(QStringLiteral("Volta ao intervalo escolhido (0 nos gráficos)"));
    connect(m_whole, &QPushButton::clicked, m_view, &PlotView::resetZoom);

    auto *png = new QPushButton(QStringLiteral("E&xportar PNG…"), this);
    png->setObjectName(QStringLiteral("plotExportPng"));
    connect(png, &QPushButton::clicked, this, &PlotPanel::askExportPng);
    auto *csv = new QPushButton(QStringLiteral("Exportar planil&ha CSV…"), this);
    csv->setObjectName(QStringLiteral("plotExportCsv"));
    connect(csv, &QPushButton::clicked, this, &PlotPanel::askExportCsv);

    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("plotReadout"));
    m_readout->setTextFormat(Qt::PlainText);
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("plotState"));
    m_state->setTextFormat(Qt::PlainText);

    auto *tools = new QHBoxLayout;
    tools->addWidget(spanCaption);
    tools->addWidget(m_span);
    tools->addWidget(m_pause);
    tools->addSpacing(8);
    tools->addWidget(m_zoomIn);
    tools->addWidget(m_zoomOut);
    tools->addWidget(m_whole);
    tools->addStretch(1);
    tools->addWidget(png);
    tools->addWidget(csv);

    auto *left = new QWidget(this);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(seriesCaption);
    leftColumn->addWidget(m_series, 1);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(left);
    split->addWidget(m_view);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    // The minimum width is counted in digit widths of the font, so it follows the font size.
    m_series->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 26);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_readout, 1);
    bottom->addWidget(m_state);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addLayout(tools);
    column->addWidget(split, 1);
    column->addLayout(bottom);

    // Tab goes through the tools from left to right, then to the list, and last to the plots.
    setTabOrder(m_span, m_pause);
    setTabOrder(m_pause, m_zoomIn);
    setTabOrder(m_zoomIn, m_zoomOut);
    setTabOrder(m_zoomOut, m_whole);
    setTabOrder(m_whole, png);
    setTabOrder(png, csv);
    setTabOrder(csv, m_series);
    setTabOrder(m_series, m_view);

    connect(m_view, &PlotView::viewChanged, this, &PlotPanel::viewChanged);
    // The list is filled from whatever the data already holds, because the panel can be built
    // after reports have come in.
    dataAdded();
}

void PlotPanel::dataAdded()
{
    // A panel built after a unit change starts at 0 and sees another generation. It takes this
    // branch with an empty list, where only the view's keys are reset.
    if (m_generation != m_data.generation()) {
        // Another unit's history: its own series, ticked afresh.
        m_generation = m_data.generation();
        const QSignalBlocker block(m_series);
        m_series->clear();
        m_defaultsTicked = false;
        // The old keys could name the new unit's series of the same column, so nothing is shown
        // until seriesAppeared ticks the defaults again.
        m_view->setShown({});
    }
    // PlotData only appends series, except when it clears them under a new generation, so a
    // different count means new series at the end, from the list's count onward.
    if (static_cast<std::size_t>(m_series->count()) != m_data.series().size())
        seriesAppeared();
    m_view->dataChanged();
    viewChanged();
}

void PlotPanel::seriesAppeared()
{
    const QSignalBlocker block(m_series);
    // Items are added in the data's order, so row i always stands for series()[i].
    for (std::size_t i = static_cast<std::size_t>(m_series->count()); i < m_data.series().size();
         ++i) {
        const PlotData::Series &s = m_data.series()[i];
        auto *item = new QListWidgetItem(seriesCaption(s), m_series);
        item->setData(Qt::UserRole, s.key);
        // Not editable: ticking is the only change an item takes.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (!m_defaultsTicked) {
        // The first report decides what shows until the technician picks otherwise.
        m_defaultsTicked = true;
        int ticked = 0;
        // For example, with OBD_0C_rpm, SPD and OBD_05_temp present, the prefixes tick OBD_0C_rpm,
        // then OBD_05_temp, then SPD, three in all; the break moves on to the next prefix after
        // each match.
        for (const QString &prefix : DefaultSeries)
            for (int row = 0; row < m_series->count() && ticked < MaxDefaultSeries; ++row) {
                QListWidgetItem *item = m_series->item(row);
                if (item->data(Qt::UserRole).toString().startsWith(prefix) &&
                    item->checkState() == Qt::Unchecked) {
                    item->setCheckState(Qt::Checked);
                    ++ticked;
                    break;
                }
            }
        // When none of the defaults exists, the first series is ticked, so the plots are not blank
        // while there is data.
        if (ticked == 0 && m_series->count() > 0)
            m_series->item(0)->setCheckState(Qt::Checked);
    }
    // Called directly because the list's signals were blocked while the items were ticked.
    shownChanged();
}

void PlotPanel::showSeries(const QString &key, bool shown)
{
    // The key must match in full, not by prefix. Signals are not blocked here, so itemChanged
    // brings the view along.
    for (int row = 0; row < m_series->count(); ++row)
        if (m_series->item(row)->data(Qt::UserRole).toString() == key)
            m_series->item(row)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

void PlotPanel::shownChanged()
{
    QStringList keys;
    // Keys are taken in list order, which is the order of the strips from top to bottom.
    for (int row = 0; row < m_series->count(); ++row)
        if (m_series->item(row)->checkState() == Qt::Checked)
            keys << m_series->item(row)->data(Qt::UserRole).toString();
    m_view->setShown(keys);
}

void PlotPanel::viewChanged()
{
    m_pause->setText(m_view->isPaused() ? QStringLiteral("Contin&uar") : QStringLiteral("Pa&usar"));
    // Zoom out and "Ver tudo" do nothing unless the view is zoomed: zoomBy with a factor above 1
    // returns at once, and so does resetZoom.
    m_zoomOut->setEnabled(m_view->isZoomed());
    m_whole->setEnabled(m_view->isZoomed());
    const QString readout = m_view->readout();
    m_readout->setText(readout.isEmpty()
                           ? QStringLiteral("Passe o mouse sobre os gráficos, ou use ← e →, para "
                                            "ler um valor com a hora")
                           : readout);
    // The count covers every report added since the last change of unit, not only those in view.
    QString state = QStringLiteral("%1 relatórios").arg(m_data.reports());
    if (m_view->isZoomed())
        state += QStringLiteral(" · ampliado");
    else if (m_view->isPaused())
        state += QStringLiteral(" · pausado, a coleta continua");
    m_state->setText(state);
}

QString PlotPanel::exportPng(const QString &path)
{
    // The path is checked before anything is grabbed, so a path that can't be written fails at
    // once.
    if (QString why = safefile::checkWritable(path); !why.isEmpty())
        return why;
    QByteArray png;
    {
        // The PNG is built in memory and only then handed to replaceWith, so a failed encode
        // returns before any file is touched.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The unit and the time above the plots, and in the file's own text.
        const QPixmap plots = m_view->grab();
        const QString title = QStringLiteral("%1 · %2").arg(
            m_data.unitCaption().isEmpty() ? QStringLiteral("unidade não identificada")
                                           : m_data.unitCaption(),
            QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        // A band one text line plus 8 pixels tall holds the title; with a 16-pixel font the image
        // is 24 pixels taller than the grab.
        const int band = fontMetrics().height() + 8;
        QImage image(plots.width(), plots.height() + band, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setPen(Qt::black);
            painter.setFont(font());
            painter.drawText(QRect(6, 0, image.width() - 12, band),
                             Qt::AlignVCenter | Qt::AlignLeft, title);
            painter.drawPixmap(0, band, plots);
        }
        // Stored as PNG text entries, so the unit and the time stay with the file even if the
        // image is cropped.
        image.setText(QStringLiteral("Title"), title);
        image.setText(QStringLiteral("Model"), m_data.unitModel());
        image.setText(QStringLiteral("ESN"), m_data.unitEsn());
        if (!image.save(&buffer, "PNG"))
            return QStringLiteral("não foi possível gerar a imagem");
    }
    return safefile::replaceWith(path, png);
}

QString PlotPanel::exportCsv(const QString &path)
{
    const auto [from, to] = m_view->visibleRange();
    // The ticked series over the visible range, which is the zoom, the paused window or the live
    // span, whichever is in force.
    QString text = m_data.csv(m_view->shown(), from, to);
    // Which tracker the values came from, before the columns.
    if (!m_data.unitEsn().isEmpty())
        text.prepend(QStringLiteral("# %1\n").arg(m_data.unitCaption()));
    // Written as UTF-8, so that the accented labels and units survive.
    return safefile::replaceWith(path, text.toUtf8());
}

QString PlotPanel::suggestedName(const QString &what, const QString &suffix) const
{
    return UnitView::fileName(m_data.unitModel(), m_data.unitEsn(), what, suffix);
}

void PlotPanel::askExportPng()
{
    const QString path = filechooser::askSave(
        this, {QStringLiteral("Exportar gráficos"), ExportFolderKey,
               suggestedName(QStringLiteral("graficos"), QStringLiteral("png")),
               QStringLiteral("Imagem PNG (*.png)"), QStringLiteral("png")});
    // An empty path means no file was chosen, and nothing is written.
    if (path.isEmpty())
        return;
    // Failures come back as text and are shown in a warning; a success shows nothing.
    if (const QString error = exportPng(path); !error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Exportar gráficos"), error);
}

void PlotPanel::askExportCsv()
{
    const QString path = filechooser::askSave(
        this, {QStringLiteral("Exportar valores"), ExportFolderKey,
               suggestedName(QStringLiteral("graficos"), QStringLiteral("csv")),
               QStringLiteral("Planilha CSV (*.csv)"), QStringLiteral("csv")});
    if (path.isEmpty())
        return;
    if (const QString error = exportCsv(path); !error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Exportar valores"), error);
}

} // namespace quorvel
