/*
 * Holds the plot panel in a dock at the bottom of the main window, hidden until open is called.
 * open makes room for the panel: it grows a normal window by the panel's preferred height, or, if
 * that would run past the screen's usable height, floats the dock as a window centred along the
 * screen's bottom edge.
 */
#include "qt/window/plotdock.h"

#include <QMainWindow>
#include <QScreen>

#include <algorithm>

#include "qt/window/plotpanel.h"
#include "qt/window/plotview.h"

namespace quorvel {

PlotDock::PlotDock(const PlotData &data, QMainWindow *window)
    : QDockWidget(QStringLiteral("Gráficos"), window), m_window(window),
      m_panel(new PlotPanel(data, this))
{
    setObjectName(QStringLiteral("plotDock"));
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    setWidget(m_panel);
    hide();
    window->addDockWidget(Qt::BottomDockWidgetArea, this);
}

void PlotDock::open()
{
    if (isVisible())
        return;
    QMainWindow &w = *m_window;
    // A maximized, full-screen or already floating window keeps its size, and the dock is only
    // shown.
    const bool sized = !w.isMaximized() && !w.isFullScreen() && !isFloating();
    const QRect available = w.screen() ? w.screen()->availableGeometry() : QRect(0, 0, 1366, 768);
    const int wanted = m_panel->sizeHint().height();
    const int frame = w.frameGeometry().height() - w.height();
    // For example, with 768 pixels available, a 500-pixel window, 320 wanted and a 30-pixel frame,
    // 850 exceeds 768, so the dock floats at a height of min(460, 560) = 460.
    if (sized && w.height() + wanted + frame > available.height()) {
        setFloating(true);
        const QSize size(std::min(available.width(), std::max(w.width(), 900)),
                         std::min(available.height() * 3 / 5, 560));
        setGeometry(QRect(QPoint(available.left() + (available.width() - size.width()) / 2,
                                 available.bottom() - size.height()),
                          size));
    } else if (sized) {
        w.resize(w.width(), w.height() + wanted);
    }
    show();
    raise();
    m_panel->view()->setFocus();
}

} // namespace quorvel
