// Where "Tráfego" and "Gráficos" open: tabs over the configuration (report map and slots), so that
// a panel has the height the configuration has on any screen the window fits, the window never
// grows for it, and the port, the unit's identity, the state and the write buttons stay in view.
#pragma once

#include <QTabWidget>

#include <functional>

namespace quorvel {

class PlotPanel;
class TrafficPanel;

class PanelTabs : public QTabWidget
{
    Q_OBJECT
public:
    enum class Panel
    {
        None,
        Traffic,
        Plots
    };

    // plots builds the plot panel the first time it is shown.
    PanelTabs(QWidget *configuration, TrafficPanel *traffic,
              std::function<PlotPanel *(QWidget *parent)> plots, QWidget *parent = nullptr);

    // Shows a panel over the configuration; None shows the configuration again.
    void open(Panel panel);
    Panel shown() const;
    PlotPanel *plotPanel();
    // The plot panel if it was ever shown, else null.
    PlotPanel *builtPlotPanel() const { return m_plots; }

signals:
    void shownChanged(quorvel::PanelTabs::Panel panel);

private:
    std::function<PlotPanel *(QWidget *)> m_buildPlots;
    QWidget *m_plotPage = nullptr;
    PlotPanel *m_plots = nullptr;
};

} // namespace quorvel
