// The main window: a view of the session's window model. It renders every published snapshot
// without raising its controls' own signals, and turns the technician's clicks, list choices and
// typed port names into events posted to the session's thread.
#pragma once

#include <QBasicTimer>
#include <QMainWindow>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "model/form.h"

class QAbstractButton;
class QGridLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace quorvel {

class Lamp;
class ListModel;
class Session;
class SessionHost;
class TrafficView;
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
    template <typename Widget, typename Control> struct Binding
    {
        Widget *widget;
        std::function<const Control &(const Form &)> control;
    };
    struct ComboBinding
    {
        QComboBox *widget;
        std::function<const ComboBox &(const Form &)> control;
        ListModel *shared; // the list of its kind of slot, or none
        ListModel *own;    // its items when they are not the shared list's
    };

    QWidget *buildDeviceBand();
    QWidget *buildReportMap();
    QWidget *buildAssignSlots();
    QWidget *buildPidSlots();
    QWidget *buildActions();

    QLabel *label(const QString &name, std::function<const Label &(const Form &)> control);
    QLineEdit *textBox(const QString &name, std::function<const TextBox &(const Form &)> control);
    QCheckBox *checkBox(const QString &name, std::function<const CheckBox &(const Form &)> control);
    QComboBox *comboBox(const QString &name, std::function<const ComboBox &(const Form &)> control,
                        ListModel *shared = nullptr);
    QFrame *frame(const QString &name, std::function<const Frame &(const Form &)> control);
    template <typename ButtonType>
    ButtonType *button(const QString &name, std::function<const Button &(const Form &)> control,
                       std::function<void(Session &)> action);

    void snapshotArrived();
    void renderSnapshot();
    // Draws what changed since previous (everything against the widgets when null).
    void render(const Snapshot &snapshot, const Form *previous);
    void renderSharedLists(const Form &form, const Form *previous);
    bool renderCombo(ComboBinding &binding, const Form &form, const Form *previous);
    // A technician's action on a control: posted to the session, and the next drawing compares
    // with the widgets themselves, which the action may have changed.
    void postInput(std::function<void(Session &)> action);
    void showTraffic(const TrafficEntry &entry);
    void showMessage(const QString &text);
    void postPortText(const QString &text);
    void showTrafficView(bool open);
    void askSaveProfile();
    void askOpenProfile();
    QString profileFolder() const;
    static void rememberProfileFolder(const QString &path);
    void renderLampCaptions(const Snapshot &snapshot);

    SessionHost &m_host;

    std::vector<Binding<QLabel, Label>> m_labels;
    std::vector<Binding<QLineEdit, TextBox>> m_texts;
    std::vector<Binding<QCheckBox, CheckBox>> m_checks;
    std::vector<Binding<QAbstractButton, Button>> m_buttons;
    std::vector<Binding<QFrame, Frame>> m_frames;
    std::vector<ComboBinding> m_combos;

    QComboBox *m_cmbPorta = nullptr;
    Lamp *m_Led1 = nullptr;
    Lamp *m_Led2 = nullptr;
    static constexpr int SpareRow = 5;
    static constexpr int TrafficRow = 6;
    QGridLayout *m_grid = nullptr;
    TrafficView *m_traffic = nullptr;
    QToolButton *m_trafficToggle = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_statusNote = nullptr;
    QLabel *m_stateText = nullptr;
    QLabel *m_led1Caption = nullptr;
    QLabel *m_led2Caption = nullptr;
    QCheckBox *m_chkLog = nullptr;
    std::vector<QComboBox *> m_pidBoxes;
    std::function<bool(const QString &, const QString &)> m_confirm;
    QLabel *m_logNote = nullptr;

    ListModel *m_smallList = nullptr;
    ListModel *m_mediumList = nullptr;
    ListModel *m_largeList = nullptr;
    ListModel *m_pidList = nullptr;

    QBasicTimer m_frame;
    std::chrono::milliseconds m_frameInterval{16};
    int m_framesDrawn = 0;
    std::shared_ptr<const Snapshot> m_shown; // the snapshot the widgets show
    bool m_inputsTouched = false;

    // Typed port text is shown as typed until the session has applied the last edit, so that a
    // snapshot taken before it cannot put older text back under the technician's cursor.
    int m_portEditsPosted = 0;
    std::shared_ptr<std::atomic<int>> m_portEditsApplied;
};

} // namespace quorvel
