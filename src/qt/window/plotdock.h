// "Gráficos" in the main window: a dock below the fields, built when first opened so that a window
// that never shows plots does not pay for them. Where the screen has no room below the window, it
// opens as a window of its own over the lower part of the screen, and docks again from its title.
#pragma once

#include <QDockWidget>

class QMainWindow;

namespace quorvel {

class PlotData;
class PlotPanel;

class PlotDock : public QDockWidget
{
    Q_OBJECT
public:
    PlotDock(const PlotData &data, QMainWindow *window);

    PlotPanel *panel() const { return m_panel; }
    // Shown, with room made for it, and the plots given the keyboard.
    void open();

private:
    QMainWindow *m_window;
    PlotPanel *m_panel;
};

} // namespace quorvel
