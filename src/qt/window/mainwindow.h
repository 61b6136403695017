// The main window: a view of the session's window model. It renders every published snapshot
// without raising its controls' own signals, and turns the technician's clicks, list choices and
// typed port names into events posted to the session's thread.
#pragma once

#include <QBasicTimer>
#include <QHash>
#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "model/form.h"
#include "qt/window/controltable.h"
#include "qt/window/typedport.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QPushButton;
class QFrame;
class QLabel;
class QLineEdit;
class QAction;
class QProgressBar;
class QToolButton;

namespace quorvel {

class ChangeMarks;
class ChangeReview;
class ElidedLabel;
class Lamp;
class UnitView;
class WriteLedger;
class ListModel;
class ProfileDialogs;
class Session;
class SessionHost;
class PanelTabs;
class PlotData;
class PlotPanel;
class RecentProfiles;
class SupportHistory;
class ReportRecorder;
class TrafficPanel;
struct Snapshot;
struct TrafficEntry;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(SessionHost &host, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Puts a port name into the port list's text, as if typed (the command line's PORT).
    void preselectPort(const QString &name);
    // Saves the configuration now shown as a profile; "" or the reason it failed.
    QString saveProfileTo(const QString &path);
    // Loads a profile into the window's lists and boxes, checked against what the identified
    // unit offers; a failure is shown in a message. "Configurar" then writes it.
    QString openProfileFrom(const QString &path);
    // Asks the technician a yes/no question before work can be lost (Reboot, closing during a
    // write or with unwritten changes); tests answer it themselves.
    void setConfirmation(std::function<bool(const QString &title, const QString &text)> confirm);
    QString suggestedProfileName() const;
    QSize sizeHint() const override;
    // The size to open with: wide enough for whole values, within the screen's free area.
    QSize initialSize() const;
    // Sized for the screen it is on, at initialSize(); before show().
    void placeOnScreen();
    // Puts the port opened in an earlier run into the port list's text; false when there is none.
    bool preselectRememberedPort();
    // "Relatório para o suporte…" to path: "" or the reason it failed.
    QString saveSupportReport(const QString &path);
    RecentProfiles *recentProfiles() const { return m_recent; }

    // The plot panel, built on first use; "Gráficos" shows it.
    PlotPanel *plotPanel();
    // The questions around a write, and the marks on the controls that differ from the unit.
    ChangeReview *changeReview() const { return m_review; }
    ChangeMarks *changeMarks() const { return m_marks; }
    PanelTabs *panels() const { return m_panels; }
    ReportRecorder *recorder() const { return m_recorder; }
    // The last minutes of traffic and reports that the support report holds.
    const SupportHistory &supportHistory() const { return *m_history; }

    // Snapshots are drawn at most once in this interval, the newest one; those that arrive
    // faster are never drawn. One frame at 60 Hz unless a test wants a longer one.
    void setFrameInterval(std::chrono::milliseconds interval) { m_frameInterval = interval; }
    // Snapshots drawn so far.
    int framesDrawn() const { return m_framesDrawn; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // A widget bound to its row of the control table (and its index in a control array).
    struct Bound
    {
        QWidget *widget;
        const ControlRow *row;
        int index;
        ListModel *shared = nullptr; // drop-downs: the list of its kind of slot, or none
        ListModel *own = nullptr;    // its items when they are not the shared list's
        ControlRef read(const Form &form) const { return row->read(form, index); }
    };

    void bindControls();
    // The bound widget of that name (and index, in a control array).
    template <typename Widget> Widget *control(const char *name, int index = -1) const;

    QWidget *buildDeviceBand();
    QWidget *buildReportMap();
    QWidget *buildAssignSlots();
    QWidget *buildPidSlots();
    QWidget *buildActions();

    void snapshotArrived();
    void renderSnapshot();
    // Draws what changed since previous (everything against the widgets when null).
    void render(const Snapshot &snapshot, const Form *previous);
    void renderSharedLists(const Form &form, const Form *previous);
    bool renderCombo(Bound &binding, const Form &form, const Form *previous);
    // A technician's action on a control: posted to the session, and the next drawing compares
    // with the widgets themselves, which the action may have changed.
    void postInput(std::function<void(Session &)> action);
    void showTraffic(const TrafficEntry &entry);
    void showMessage(const QString &text);
    void postPortText(const QString &text);
    // The newest snapshot shows the port closed: "Abrir" opens it.
    bool showsClosedPort() const;
    void showTrafficView(bool open);
    void showPlots(bool open);
    void panelShown();
    void buildMenus();
    void showHelp();
    void askSupportReport();
    QString logFolder() const;
    void rememberPort(const Snapshot &snapshot);
    void askRecording();
    void recordingChanged(const QString &why);
    void renderLampCaptions(const Snapshot &snapshot);
    // The width a PID box needs to show the catalogue's widest description whole.
    int pidBoxWidth() const;
    void keepPidTextsWhole();

    SessionHost &m_host;

    std::vector<Bound> m_bound;
    QHash<QString, QWidget *> m_controls;

    QComboBox *m_cmbPorta = nullptr;
    Lamp *m_Led1 = nullptr;
    Lamp *m_Led2 = nullptr;
    TrafficPanel *m_traffic = nullptr;
    PanelTabs *m_panels = nullptr;
    QToolButton *m_trafficToggle = nullptr;
    QToolButton *m_plotToggle = nullptr;
    QAction *m_trafficAction = nullptr;
    QAction *m_plotAction = nullptr;
    std::unique_ptr<PlotData> m_plotData;
    std::unique_ptr<SupportHistory> m_history;
    RecentProfiles *m_recent = nullptr;
    QString m_rememberedPort;
    ReportRecorder *m_recorder = nullptr;
    QPushButton *m_recordButton = nullptr;
    ElidedLabel *m_recordNote = nullptr;
    QProgressBar *m_progress = nullptr;
    ElidedLabel *m_statusNote = nullptr;
    QLabel *m_stateText = nullptr;
    QLabel *m_led1Caption = nullptr;
    QLabel *m_led2Caption = nullptr;
    QCheckBox *m_chkLog = nullptr;
    std::vector<QComboBox *> m_pidBoxes;
    mutable int m_pidBoxWidth = 0; // measured once: shaping the catalogue's texts is not cheap
    std::function<bool(const QString &, const QString &)> m_confirm;
    ElidedLabel *m_logNote = nullptr;
    ProfileDialogs *m_profiles = nullptr;
    ChangeMarks *m_marks = nullptr;
    ChangeReview *m_review = nullptr;
    UnitView *m_unitView = nullptr;
    WriteLedger *m_writeLedger = nullptr; // records the end of each write

    ListModel *m_smallList = nullptr;
    ListModel *m_mediumList = nullptr;
    ListModel *m_largeList = nullptr;
    ListModel *m_pidList = nullptr;

    QBasicTimer m_frame;
    std::chrono::milliseconds m_frameInterval{16};
    int m_framesDrawn = 0;
    std::shared_ptr<const Snapshot> m_shown; // the snapshot the widgets show
    bool m_inputsTouched = false;
    TypedPort m_typedPort;
};

} // namespace quorvel
