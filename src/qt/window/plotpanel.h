// "Gráficos": the report values over the last minutes. The series are picked by ticking them; the
// span, pause and zoom, the read-out of the cursor and the export of what is shown (PNG, CSV) sit
// around the plots. Reports go on being collected whether the panel is open or paused.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quorvel {

class PlotData;
class PlotView;

class PlotPanel : public QWidget
{
    Q_OBJECT
public:
    // Shows data, which the window goes on filling whether the panel is there or not.
    explicit PlotPanel(const PlotData &data, QWidget *parent = nullptr);

    // Reports were added to the data.
    void dataAdded();

    const PlotData &data() const { return m_data; }
    PlotView *view() const { return m_view; }
    // Ticks or clears a series by its column name ("OBD_0C_rpm").
    void showSeries(const QString &key, bool shown);

    // What the plots show, as files; "" or the reason it failed.
    QString exportPng(const QString &path);
    QString exportCsv(const QString &path);

private:
    void seriesAppeared();
    void shownChanged();
    void viewChanged();
    void askExportPng();
    void askExportCsv();
    // A suggested file name: what, the unit and the time ("graficos_KV4820_123456_…").
    QString suggestedName(const QString &what, const QString &suffix) const;

    const PlotData &m_data;
    PlotView *m_view = nullptr;
    QListWidget *m_series = nullptr;
    QComboBox *m_span = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_zoomIn = nullptr;
    QPushButton *m_zoomOut = nullptr;
    QPushButton *m_whole = nullptr;
    QLabel *m_readout = nullptr;
    QLabel *m_state = nullptr;
    bool m_defaultsTicked = false;
    int m_generation = 0;
};

} // namespace quorvel
