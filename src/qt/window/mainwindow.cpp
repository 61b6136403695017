#include "qt/window/mainwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

#include "qt/window/fromstd.h"
#include "catalog/catalog.h"
#include "qt/host/sessionhost.h"
#include "qt/files/safefile.h"
#include "qt/report/reportrow.h"
#include "qt/window/changemarks.h"
#include "qt/window/changereview.h"
#include "qt/window/colours.h"
#include "qt/window/controlrender.h"
#include "qt/window/elidedlabel.h"
#include "qt/window/filechooser.h"
#include "qt/window/helpdialog.h"
#include "qt/window/hexview.h"
#include "qt/window/lamp.h"
#include "qt/window/listmodel.h"
#include "qt/window/paneltabs.h"
#include "qt/window/plotdata.h"
#include "qt/window/plotpanel.h"
#include "qt/window/plotview.h"
#include "qt/window/profiledialogs.h"
#include "qt/window/recentprofiles.h"
#include "qt/window/reportfeed.h"
#include "qt/window/reportrecorder.h"
#include "qt/window/startupmarks.h"
#include "qt/window/supportbundle.h"
#include "qt/window/trafficpanel.h"
#include "qt/window/trafficview.h"
#include "qt/window/unithistorydialog.h"
#include "qt/window/unitview.h"
#include "qt/window/writeledger.h"

namespace quorvel {

namespace {

QString indexed(const char *name, int index)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

QLabel *heading(QLabel *label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

void setSlotWidth(QComboBox *combo, int characters)
{
    // Sized by a fixed number of characters: the lists are empty until a unit is identified.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(characters);
}

} // namespace

MainWindow::MainWindow(SessionHost &host, QWidget *parent) : QMainWindow(parent), m_host(host)
{
    setObjectName(QStringLiteral("Main"));
    m_smallList = new ListModel(this);
    m_mediumList = new ListModel(this);
    m_largeList = new ListModel(this);
    m_pidList = new ListModel(this);
    m_profiles = new ProfileDialogs(host, this, [this](const QString &text) { showMessage(text); });
    startupMark("window: lists, profile dialogs");
    bindControls();
    startupMark("window: controls bound");
    m_writeLedger = new WriteLedger(this);
    connect(m_writeLedger, &WriteLedger::recorded, this, [this](const QString &, const QString &why) {
        if (!why.isEmpty())
            showMessage(why);
    });

    // Reports are collected from the start, for the plots whether they are shown or not.
    m_plotData = std::make_unique<PlotData>();
    m_history = std::make_unique<SupportHistory>();

    // The configuration: report map above, assign and PID slots side by side.
    auto *configuration = new QWidget;
    configuration->setObjectName(QStringLiteral("configurationPage"));
    auto *form = new QGridLayout(configuration);
    form->setContentsMargins(0, 2, 0, 0);
    form->setVerticalSpacing(4);
    form->addWidget(heading(control<QLabel>("Label7")), 0, 0, 1, 2);
    form->addWidget(buildReportMap(), 1, 0, 1, 2);
    startupMark("window: report map");
    form->addWidget(heading(control<QLabel>("Label8")), 2, 0);
    form->addWidget(buildAssignSlots(), 3, 0);
    startupMark("window: assign slots");
    form->addWidget(buildPidSlots(), 3, 1);
    startupMark("window: PID slots");
    // The live slot values want the width more than the PID descriptions do.
    form->setColumnStretch(0, 5);
    form->setColumnStretch(1, 3);
    form->setRowStretch(4, 1);

    // "Tráfego" and "Gráficos" open as tabs over the configuration: on a laptop's screen only
    // that area is tall enough for them, and the port, the state and the write buttons around it
    // stay in view.
    m_traffic = new TrafficPanel;
    m_panels = new PanelTabs(configuration, m_traffic, [this](QWidget *parent) {
        return new PlotPanel(*m_plotData, parent);
    });
    startupMark("window: panels");

    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    // Margins kept small: a laptop's screen has no height to spare.
    grid->setContentsMargins(6, 4, 6, 2);
    grid->setVerticalSpacing(4);
    grid->addWidget(buildDeviceBand(), 0, 0, 1, 2);
    grid->addWidget(m_panels, 1, 0);
    grid->addWidget(buildActions(), 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
    setCentralWidget(central);
    startupMark("window: device band, actions");
    m_marks =
        new ChangeMarks(central, [this](const QString &name) { return m_controls.value(name); });
    startupMark("window: marks");
    m_review = new ChangeReview(host, this);
    m_unitView = new UnitView(this, [this](const QString &name) { return m_controls.value(name); });
    m_profiles->setReview([this](const profile::Profile &p,
                                 const QString &path) { return m_review->openProfile(p, path); },
                          [this](const QString &path) { m_review->profileSaved(path); });
    startupMark("window: review, unit view");

    m_trafficToggle = TrafficView::createToggle(this);
    connect(m_trafficToggle, &QToolButton::toggled, this, &MainWindow::showTrafficView);
    statusBar()->addWidget(m_trafficToggle);
    m_plotToggle = new QToolButton(this);
    m_plotToggle->setObjectName(QStringLiteral("plotToggle"));
    m_plotToggle->setText(QStringLiteral("Gráfic&os"));
    m_plotToggle->setToolTip(QStringLiteral("Gráficos dos valores dos relatórios de status"));
    m_plotToggle->setCheckable(true);
    m_plotToggle->setAutoRaise(true);
    connect(m_plotToggle, &QToolButton::toggled, this, &MainWindow::showPlots);
    statusBar()->addWidget(m_plotToggle);
    connect(m_panels, &PanelTabs::shownChanged, this, &MainWindow::panelShown);

    m_statusNote = new ElidedLabel(this);
    m_statusNote->setObjectName(QStringLiteral("statusNote"));
    statusBar()->addWidget(m_statusNote, 2);
    m_logNote = new ElidedLabel(this);
    m_logNote->setObjectName(QStringLiteral("logNote"));
    statusBar()->addWidget(m_logNote, 1);
    // Empty until a recording; the last recording's rows and file stay in view after it stops.
    // It takes the room its text needs, so that the file's name (the unit's ESN) is whole while
    // the bar has room.
    m_recordNote = new ElidedLabel(this);
    m_recordNote->setObjectName(QStringLiteral("recordNote"));
    m_recordNote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    statusBar()->addWidget(m_recordNote);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFormat(QStringLiteral("escrita %v/%m"));
    m_progress->setTextVisible(true);
    m_progress->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress);
    startupMark("window: status bar");

    m_confirm = [this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    m_recent = new RecentProfiles(this);
    connect(m_profiles, &ProfileDialogs::used, m_recent, &RecentProfiles::add);
    connect(m_recent, &RecentProfiles::chosen, m_profiles, &ProfileDialogs::openChosen);
    buildMenus();
    startupMark("window: menus");

    connect(&m_host, &SessionHost::snapshotReady, this, &MainWindow::snapshotArrived);
    connect(&m_host, &SessionHost::trafficLogged, this, &MainWindow::showTraffic);
    connect(&m_host, &SessionHost::messageRequested, this, &MainWindow::showMessage);
    connect(&m_host, &SessionHost::bytesOnLine, m_traffic->hexView(), &HexView::addBytes);
    // A typed command goes through the session, which owns the line and its pacing; its answer
    // (sent, or why not) comes back to the panel.
    m_traffic->setSender([this](const QString &command) {
        QPointer<TrafficPanel> panel = m_traffic;
        m_host.post([panel, command](Session &s) {
            const QString refusal = QString::fromStdString(s.sendTyped(command.toStdString()));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [panel, command, refusal] {
                    if (panel)
                        panel->sendAnswered(command, refusal);
                },
                Qt::QueuedConnection);
        });
    });

    // Every report is collected for the plots, the recording and the support report.
    m_recorder = new ReportRecorder(this);
    connect(m_recorder, &ReportRecorder::changed, this, &MainWindow::recordingChanged);
    connect(m_recorder, &ReportRecorder::unitChanged, this, [this](const QString &note) {
        // The status bar says it and the log keeps it, like the session's own notes.
        m_host.post([t = note.toStdString()](Session &s) { s.Notice(t); });
        recordingChanged({});
    });
    auto *feed = new ReportFeed(m_host, this);
    connect(feed, &ReportFeed::reportArrived, this,
            [this](const std::shared_ptr<const Snapshot> &snapshot, const QDateTime &receivedAt) {
                // The history is one unit's: another ESN starts its own.
                m_plotData->setUnit(qs(snapshot->form.txtDevice(0).text),
                                    qs(snapshot->form.txtDevice(1).text));
                m_unitView->reportArrived(receivedAt);
                const ReportValues &values = snapshot->state.LastReport;
                m_plotData->add(receivedAt.toMSecsSinceEpoch(), values);
                if (PlotPanel *plots = m_panels->builtPlotPanel())
                    plots->dataAdded();
                m_history->addReport(receivedAt.toMSecsSinceEpoch(), values,
                                     qs(snapshot->form.txtDevice(1).text),
                                     QByteArray::fromStdString(snapshot->state.RxLine));
                m_recorder->take(*snapshot, receivedAt);
            });
    startupMark("window: feed");

    keepPidTextsWhole();
    startupMark("window: PID texts measured");

    // The captions before the session has loaded the form, then whatever it has published.
    m_shown = std::make_shared<const Snapshot>();
    render(*m_shown, nullptr);
    renderSnapshot();
    startupMark("window: first render");
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------------------------
// Building

void MainWindow::bindControls()
{
    const auto sharedList = [this](SharedList list) -> ListModel * {
        switch (list) {
        case SharedList::Small:
            return m_smallList;
        case SharedList::Medium:
            return m_mediumList;
        case SharedList::Large:
            return m_largeList;
        case SharedList::Pid:
            return m_pidList;
        case SharedList::None:
            break;
        }
        return nullptr;
    };
    static const Form blank;
    for (const ControlRow &row : controlTable()) {
        for (int i = row.isArray() ? row.first : -1; i <= (row.isArray() ? row.last : -1); ++i) {
            Bound bound{nullptr, &row, i};
            const auto post = [this, &row, i](int value) {
                if (row.act)
                    postInput([act = row.act, i, value](Session &s) { act(s, i, value); });
            };
            std::visit(
                [&](auto *kind) {
                    using Control = std::remove_cvref_t<decltype(*kind)>;
                    if constexpr (std::is_same_v<Control, Label>) {
                        auto *widget = new QLabel;
                        widget->setTextFormat(Qt::PlainText);
                        bound.widget = widget;
                    } else if constexpr (std::is_same_v<Control, TextBox>) {
                        auto *widget = new QLineEdit;
                        // The dialogue fills these; the technician can select and copy but not
                        // type, and Tab passes them by.
                        widget->setReadOnly(true);
                        widget->setFocusPolicy(Qt::ClickFocus);
                        bound.widget = widget;
                    } else if constexpr (std::is_same_v<Control, CheckBox>) {
                        auto *widget = new QCheckBox;
                        connect(widget, &QCheckBox::clicked, this,
                                [post](bool checked) { post(checked ? 1 : 0); });
                        bound.widget = widget;
                    } else if constexpr (std::is_same_v<Control, Button>) {
                        auto *widget = new QPushButton;
                        // A write and a read-back are asked about first.
                        const std::string_view name = row.name;
                        connect(widget, &QPushButton::clicked, this, [this, post, name] {
                            if (name == "cmdConfigurar")
                                m_review->configure();
                            else if (name == "cmdReler")
                                m_review->reread();
                            else if (name == "cmdAbrirPorta" && showsClosedPort())
                                m_review->openPort();
                            else
                                post(0);
                        });
                        bound.widget = widget;
                    } else if constexpr (std::is_same_v<Control, Frame>) {
                        bound.widget = new QFrame;
                    } else {
                        auto *widget = new QComboBox;
                        bound.shared = sharedList(row.list);
                        if (!bound.shared)
                            bound.own = new ListModel(this);
                        widget->setModel(bound.shared ? bound.shared : bound.own);
                        connect(widget, &QComboBox::activated, this, post);
                        bound.widget = widget;
                    }
                },
                bound.read(blank));
            const QString name = controlName(row, i);
            bound.widget->setObjectName(name);
            m_controls.insert(name, bound.widget);
            m_bound.push_back(bound);
        }
    }
}

template <typename Widget> Widget *MainWindow::control(const char *name, int index) const
{
    const QString key = index < 0 ? QLatin1String(name) : indexed(name, index);
    auto *widget = qobject_cast<Widget *>(m_controls.value(key));
    Q_ASSERT_X(widget, "MainWindow::control", qPrintable(key));
    return widget;
}

QWidget *MainWindow::buildDeviceBand()
{
    auto *band = new QWidget;
    auto *grid = new QGridLayout(band);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);

    m_cmbPorta = control<QComboBox>("cmbPorta");
    m_cmbPorta->setEditable(true);
    // Typed text is the session's business: no items added on Enter, no completion behind its back.
    m_cmbPorta->setInsertPolicy(QComboBox::NoInsert);
    m_cmbPorta->setCompleter(nullptr);
    setSlotWidth(m_cmbPorta, 18);
    connect(m_cmbPorta->lineEdit(), &QLineEdit::textEdited, this, &MainWindow::postPortText);
    connect(m_cmbPorta, &QComboBox::activated, this,
            [this](int index) { postPortText(m_cmbPorta->itemText(index)); });
    // Enter in the port field opens the port typed there (it never closes one).
    connect(m_cmbPorta->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { m_review->openPort(); });

    m_Led1 = new Lamp;
    m_Led1->setObjectName(QStringLiteral("Led1"));
    m_Led2 = new Lamp;
    m_Led2->setObjectName(QStringLiteral("Led2"));
    // Colour alone does not tell the lamps' states apart for everyone: each says it in words too.
    m_led1Caption = new QLabel;
    m_led1Caption->setObjectName(QStringLiteral("lblLed1"));
    m_led2Caption = new QLabel;
    m_led2Caption->setObjectName(QStringLiteral("lblLed2"));
    for (QLabel *caption : {m_led1Caption, m_led2Caption})
        caption->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Porta fechada")));
    m_chkLog = control<QCheckBox>("chkLog");

    auto *portRow = new QHBoxLayout;
    portRow->addWidget(m_cmbPorta);
    portRow->addWidget(control<QPushButton>("cmdAbrirPorta"));
    portRow->addWidget(control<QPushButton>("cmdVerificarPortas"));
    portRow->addSpacing(8);
    portRow->addWidget(m_Led1);
    portRow->addWidget(m_led1Caption);
    portRow->addWidget(m_Led2);
    portRow->addWidget(m_led2Caption);
    portRow->addStretch(1);
    portRow->addWidget(m_chkLog);

    auto *factsRow = new QHBoxLayout;
    factsRow->addWidget(control<QLineEdit>("txtDevice", 0), 2);
    factsRow->addSpacing(8);
    factsRow->addWidget(control<QLabel>("ESN"));
    factsRow->addWidget(control<QLineEdit>("txtDevice", 1), 3);
    factsRow->addSpacing(8);
    factsRow->addWidget(control<QLabel>("Label13"));
    factsRow->addWidget(control<QLineEdit>("txtDevice", 2), 2);

    QLabel *label1 = control<QLabel>("Label1");
    label1->setBuddy(m_cmbPorta);
    grid->addWidget(label1, 0, 0);
    grid->addLayout(portRow, 0, 1);
    // What is happening, always in view, in words.
    auto *stateCaption = new QLabel(QStringLiteral("Situação"));
    stateCaption->setObjectName(QStringLiteral("lblState"));
    m_stateText = new QLabel;
    m_stateText->setObjectName(QStringLiteral("stateText"));
    m_stateText->setTextFormat(Qt::PlainText);
    m_stateText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long sentence (a write stopped, with the unit's own words) is cut at the window's edge,
    // whole in the tooltip, rather than widen the window past the screen.
    m_stateText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    heading(m_stateText);
    grid->addWidget(stateCaption, 4, 0);
    grid->addWidget(m_stateText, 4, 1);
    grid->addWidget(control<QLabel>("Label2"), 1, 0);
    grid->addLayout(factsRow, 1, 1);
    grid->addWidget(control<QLabel>("Label3"), 2, 0);
    // The wide fields take whatever width the window has.
    grid->addWidget(control<QLineEdit>("txtDevice", 3), 2, 1);
    grid->addWidget(control<QLabel>("Label4"), 3, 0);
    grid->addWidget(control<QLineEdit>("txtDevice", 4), 3, 1);
    grid->setColumnStretch(1, 1);
    return band;
}

QWidget *MainWindow::buildReportMap()
{
    QFrame *frame1 = control<QFrame>("Frame1");
    auto *grid = new QGridLayout(frame1);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    grid->addWidget(control<QCheckBox>("chkSTTP", 0), 0, 0);

    constexpr int Rows = 6;
    for (int i = 1; i <= ReportFields; ++i) {
        const int row = 1 + (i - 1) % Rows;
        const int col = 2 * ((i - 1) / Rows);
        QCheckBox *box = control<QCheckBox>("chkSTTP", i);
        if (i == 1 || i == 24) {
            // These two boxes have no caption of their own; the label beside them names them.
            auto *cell = new QHBoxLayout;
            cell->setSpacing(2);
            cell->addWidget(box);
            cell->addWidget(control<QLabel>(i == 1 ? "Label5" : "Label6"));
            cell->addStretch(1);
            grid->addLayout(cell, row, col);
        } else {
            grid->addWidget(box, row, col);
        }
        QLineEdit *value = control<QLineEdit>("txtSTTP", i);
        value->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 7);
        grid->addWidget(value, row, col + 1);
        grid->setColumnStretch(col + 1, 1);
    }
    return frame1;
}

QWidget *MainWindow::buildAssignSlots()
{
    QFrame *frame2 = control<QFrame>("Frame2");
    auto *grid = new QGridLayout(frame2);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);

    grid->addWidget(heading(control<QLabel>("Label9")), 0, 0, 1, 2);
    grid->addWidget(heading(control<QLabel>("Label10")), 0, 2, 1, 2);
    grid->addWidget(heading(control<QLabel>("Label11")), 0, 4, 1, 2);

    const int valueWidth = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 5;
    const auto addSlots = [&](const char *comboName, const char *textName, int count, int col) {
        for (int i = 1; i <= count; ++i) {
            QComboBox *box = control<QComboBox>(comboName, i);
            setSlotWidth(box, 9);
            QLineEdit *value = control<QLineEdit>(textName, i);
            value->setMinimumWidth(valueWidth);
            grid->addWidget(box, i, col);
            grid->addWidget(value, i, col + 1);
        }
    };
    addSlots("cmbSmall", "txtSmall", SmallSlots, 0);
    addSlots("cmbMedium", "txtMedium", MediumSlots, 2);
    addSlots("cmbLarge", "txtLarge", LargeSlots, 4);
    for (int col : {1, 3, 5})
        grid->setColumnStretch(col, 1);
    grid->setRowStretch(SmallSlots + 1, 1);
    return frame2;
}

QWidget *MainWindow::buildPidSlots()
{
    QFrame *frame3 = control<QFrame>("Frame3");
    auto *grid = new QGridLayout(frame3);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    auto *top = new QHBoxLayout;
    top->addWidget(heading(control<QLabel>("Label12")));
    top->addStretch(1);
    top->addWidget(control<QPushButton>("cmdReler"));
    grid->addLayout(top, 0, 0, 1, 2);
    for (int i = 1; i <= PidSlots; ++i) {
        QLabel *caption = control<QLabel>("lblPID", i);
        QComboBox *box = control<QComboBox>("cmbOBDPid", i);
        setSlotWidth(box, 14);
        m_pidBoxes.push_back(box);
        caption->setBuddy(box);
        grid->addWidget(caption, i, 0);
        grid->addWidget(box, i, 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(11, 1);
    return frame3;
}

QWidget *MainWindow::buildActions()
{
    QFrame *frame4 = control<QFrame>("Frame4");
    auto *column = new QVBoxLayout(frame4);
    auto *reboot = control<QPushButton>("cmdReboot");
    connect(reboot, &QPushButton::clicked, this, [this] {
        // The unit restarts and is silent for a while: asked first, as nothing undoes it.
        if (m_confirm(QStringLiteral("Reiniciar a unidade"),
                      QStringLiteral("Reiniciar a unidade agora? Ela fica sem responder por "
                                     "alguns segundos.")))
            m_host.post([](Session &s) { s.cmdReboot_Click(); });
    });
    column->addWidget(reboot);
    column->addStretch(1);

    auto *salvar = new QPushButton(QStringLiteral("&Salvar perfil…"), frame4);
    salvar->setToolTip(QStringLiteral("Salvar perfil (Ctrl+S)"));
    salvar->setObjectName(QStringLiteral("cmdSalvarPerfil"));
    connect(salvar, &QPushButton::clicked, m_profiles, &ProfileDialogs::askSave);
    column->addWidget(salvar);
    auto *abrir = new QPushButton(QStringLiteral("Abrir pe&rfil…"), frame4);
    abrir->setToolTip(QStringLiteral("Abrir perfil (Ctrl+O)"));
    abrir->setObjectName(QStringLiteral("cmdAbrirPerfil"));
    connect(abrir, &QPushButton::clicked, m_profiles, &ProfileDialogs::askOpen);
    column->addWidget(abrir);
    m_recordButton = new QPushButton(QStringLiteral("Gravar relatór&io…"), frame4);
    m_recordButton->setObjectName(QStringLiteral("cmdGravarRelatorio"));
    m_recordButton->setToolTip(QStringLiteral("Grava cada relatório de status, decodificado, numa "
                                              "planilha CSV, até ser parado"));
    connect(m_recordButton, &QPushButton::clicked, this, &MainWindow::askRecording);
    // Wide enough for either caption: the column, and the panels beside it, keep their width
    // when a recording starts or stops.
    int widest = 0;
    for (const QString &caption :
         {QStringLiteral("Parar gravaç&ão"), QStringLiteral("Gravar relatór&io…")}) {
        m_recordButton->setText(caption);
        widest = std::max(widest, m_recordButton->sizeHint().width());
    }
    m_recordButton->setMinimumWidth(widest);
    column->addWidget(m_recordButton);

    // The button sits in a margin of its frame, so that the frame's red shows around it.
    QFrame *frmConfig = control<QFrame>("frmConfig");
    auto *inner = new QVBoxLayout(frmConfig);
    inner->setContentsMargins(6, 6, 6, 6);
    auto *configurar = control<QPushButton>("cmdConfigurar");
    configurar->setMinimumHeight(configurar->sizeHint().height() * 2);
    inner->addWidget(configurar);
    column->addWidget(frmConfig);
    column->addWidget(control<QPushButton>("cmdCancelar"));
    return frame4;
}

int MainWindow::pidBoxWidth() const
{
    // The widest description of the catalogue, measured in this font.
    if (m_pidBoxWidth > 0)
        return m_pidBoxWidth;
    const QComboBox *box = m_pidBoxes.front();
    int widest = 0;
    for (const std::string &entry : catalog::pidCatalogue())
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(qs(entry)));
    QStyleOptionComboBox option;
    option.initFrom(box);
    m_pidBoxWidth =
        box->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, box->height()), box)
            .width();
    return m_pidBoxWidth;
}

QSize MainWindow::sizeHint() const
{
    // Small enough to shrink onto a small screen, but at its own size every PID description shows
    // whole.
    QSize size = QMainWindow::sizeHint();
    if (m_pidBoxes.empty())
        return size;
    const QComboBox *box = m_pidBoxes.front();
    size.rwidth() +=
        std::max(0, pidBoxWidth() - std::max(box->sizeHint().width(), box->minimumWidth()));
    return size;
}

void MainWindow::placeOnScreen()
{
    // Measured as it will show: polished by the style, and with no size kept from before the
    // window was complete. Until it is shown, a widget's new size (the PID boxes' widths, the
    // captions) reaches its parent only by a posted event, and the layouts above hand on the size
    // they first measured. Forgotten here, the sizes are measured once; showing then lays the
    // window out once, at its size. Once shown, the layouts follow every change themselves.
    ensurePolished();
    startupMark("place: polished");
    if (!isVisible()) {
        for (QWidget *child : findChildren<QWidget *>())
            child->updateGeometry();
        for (QLayout *layout : findChildren<QLayout *>())
            layout->invalidate();
    }
    resize(initialSize());
    startupMark("place: measured");
}

void MainWindow::keepPidTextsWhole()
{
    // Where the screen is wide enough, the PID descriptions are never cut, whatever width the
    // window is given; on a narrower screen they give way so that the window fits. Decided
    // before the window first shows, while no size is cached.
    const QScreen *display = screen();
    if (!display || m_pidBoxes.empty())
        return;
    const int extra = pidBoxWidth() - m_pidBoxes.front()->minimumSizeHint().width();
    // A title bar's frame, which the window has not got yet, is a few pixels wide.
    constexpr int Frame = 16;
    if (minimumSizeHint().width() + std::max(0, extra) + Frame <=
        display->availableGeometry().width()) {
        const int width = pidBoxWidth();
        for (QComboBox *box : m_pidBoxes)
            box->setMinimumWidth(width);
    }
}

// ---------------------------------------------------------------------------------------------
// Inputs

bool MainWindow::showsClosedPort() const
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    return snapshot && snapshot->form.cmdAbrirPorta.caption == "Abrir";
}

void MainWindow::postPortText(const QString &text)
{
    postInput(m_typedPort.edit(text));
}

void MainWindow::preselectPort(const QString &name)
{
    postPortText(name);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The window model reckons sizes in twips: 1440 to the inch.
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const int width = event->size().width() * 1440 / dpi;
    const int height = event->size().height() * 1440 / dpi;
    m_host.post([width, height](Session &s) { s.Form_Resize(width, height); });
}

void MainWindow::showTrafficView(bool open)
{
    if (open)
        m_panels->open(PanelTabs::Panel::Traffic);
    else if (m_panels->shown() == PanelTabs::Panel::Traffic)
        m_panels->open(PanelTabs::Panel::None);
}

PlotPanel *MainWindow::plotPanel()
{
    return m_panels->plotPanel();
}

void MainWindow::showPlots(bool open)
{
    if (open) {
        m_panels->open(PanelTabs::Panel::Plots);
        plotPanel()->view()->setFocus();
    } else if (m_panels->shown() == PanelTabs::Panel::Plots) {
        m_panels->open(PanelTabs::Panel::None);
    }
}

void MainWindow::panelShown()
{
    // The toggles, the menu's items and the tabs say the same.
    const PanelTabs::Panel shown = m_panels->shown();
    m_trafficToggle->setChecked(shown == PanelTabs::Panel::Traffic);
    m_plotToggle->setChecked(shown == PanelTabs::Panel::Plots);
    m_trafficAction->setChecked(shown == PanelTabs::Panel::Traffic);
    m_plotAction->setChecked(shown == PanelTabs::Panel::Plots);
}

QSize MainWindow::initialSize() const
{
    // Wider than the least it needs, so that the value boxes show whole values.
    QSize wanted(std::max(sizeHint().width(), 1120), sizeHint().height());
    if (const QScreen *display = screen()) {
        const QRect frame = frameGeometry();
        const QSize margins(frame.width() - width(), frame.height() - height());
        wanted = wanted.boundedTo(display->availableGeometry().size() - margins);
    }
    return wanted;
}

} // namespace quorvel
