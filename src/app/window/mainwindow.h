// The main window: a view of the session's window model. It renders every published snapshot
// without raising its controls' own signals, and turns the technician's clicks, list choices and
// typed port names into events posted to the session's thread.
#pragma once

#include <QMainWindow>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/form.h"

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

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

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
        std::vector<ComboItem> shown; // the items the widget holds
    };

    QWidget *buildDeviceBand();
    QWidget *buildReportMap();
    QWidget *buildAssignSlots();
    QWidget *buildPidSlots();
    QWidget *buildActions();

    QLabel *label(const QString &name, std::function<const Label &(const Form &)> control);
    QLineEdit *textBox(const QString &name, std::function<const TextBox &(const Form &)> control);
    QCheckBox *checkBox(const QString &name, std::function<const CheckBox &(const Form &)> control);
    QComboBox *comboBox(const QString &name, std::function<const ComboBox &(const Form &)> control);
    QFrame *frame(const QString &name, std::function<const Frame &(const Form &)> control);
    template <typename ButtonType>
    ButtonType *button(const QString &name, std::function<const Button &(const Form &)> control,
                       std::function<void(Session &)> action);

    void renderSnapshot();
    void render(const Snapshot &snapshot);
    void renderCombo(ComboBinding &binding, const Form &form);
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

    // Typed port text is shown as typed until the session has applied the last edit, so that a
    // snapshot taken before it cannot put older text back under the technician's cursor.
    int m_portEditsPosted = 0;
    std::shared_ptr<std::atomic<int>> m_portEditsApplied;
};

} // namespace quorvel
