#include "qt/window/paneltabs.h"

#include <algorithm>

#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "qt/window/plotpanel.h"
#include "qt/window/trafficpanel.h"

namespace quorvel {

namespace {

// Scrolls up and down only, and only when the window is lower than its page: as wide as the page
// needs, and as tall as it wants where there is room.
class VerticalScroll : public QScrollArea
{
public:
    explicit VerticalScroll(QWidget *page, const char *name)
    {
        setObjectName(QLatin1String(name));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(page);
    }
    QSize sizeHint() const override
    {
        return widget()->sizeHint() + QSize(verticalScrollBar()->sizeHint().width(), 0);
    }
    QSize minimumSizeHint() const override
    {
        const int lines = fontMetrics().lineSpacing() * 6;
        return {widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(),
                std::min(lines, widget()->minimumSizeHint().height())};
    }
};

constexpr int ConfigurationTab = 0;
constexpr int TrafficTab = 1;
constexpr int PlotsTab = 2;
} // namespace

PanelTabs::PanelTabs(QWidget *configuration, TrafficPanel *traffic,
                     std::function<PlotPanel *(QWidget *parent)> plots, QWidget *parent)
    : QTabWidget(parent), m_buildPlots(std::move(plots))
{
    setObjectName(QStringLiteral("panelTabs"));
    setDocumentMode(true);
    // Neither the configuration nor the plots (which want more height the more series are
    // ticked) may make the window taller than the screen: a screen too low scrolls them.
    addTab(new VerticalScroll(configuration, "configurationScroll"),
           QStringLiteral("Configuração"));
    addTab(traffic, QStringLiteral("Tráfego"));
    m_plotPage = new QWidget;
    m_plotPage->setObjectName(QStringLiteral("plotPage"));
    auto *column = new QVBoxLayout(m_plotPage);
    column->setContentsMargins(0, 0, 0, 0);
    addTab(new VerticalScroll(m_plotPage, "plotScroll"), QStringLiteral("Gráficos"));
    // The tabs take no keyboard focus of their own: Tab goes from field to field as before.
    tabBar()->setFocusPolicy(Qt::NoFocus);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == PlotsTab)
            plotPanel();
        emit shownChanged(shown());
    });
}

PlotPanel *PanelTabs::plotPanel()
{
    if (!m_plots) {
        m_plots = m_buildPlots(m_plotPage);
        m_plotPage->layout()->addWidget(m_plots);
    }
    return m_plots;
}

void PanelTabs::open(Panel panel)
{
    setCurrentIndex(panel == Panel::Traffic ? TrafficTab
                    : panel == Panel::Plots ? PlotsTab
                                            : ConfigurationTab);
}

PanelTabs::Panel PanelTabs::shown() const
{
    switch (currentIndex()) {
    case TrafficTab:
        return Panel::Traffic;
    case PlotsTab:
        return Panel::Plots;
    default:
        return Panel::None;
    }
}

} // namespace quorvel
