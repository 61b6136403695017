#include "qt/window/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QCloseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

#include <tuple>

#include "qt/host/sessionhost.h"
#include "catalog/catalog.h"
#include "qt/profile/profileform.h"
#include "qt/window/colours.h"
#include "qt/window/lamp.h"
#include "qt/window/listmodel.h"
#include "qt/window/trafficview.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

constexpr char BackColorProperty[] = "quorvelBackColor";

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

QString indexed(const char *name, int index)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

// Enabled or disabled in its own right; a control inside a disabled frame stays enabled itself.
void setOwnEnabled(QWidget *widget, bool enabled)
{
    if (widget->testAttribute(Qt::WA_ForceDisabled) == enabled)
        widget->setEnabled(enabled);
}

void setBackColor(QWidget *widget, QPalette::ColorRole role, std::uint32_t value, bool fill)
{
    const QVariant shown = widget->property(BackColorProperty);
    if (shown.isValid() && shown.toUInt() == value)
        return;
    widget->setProperty(BackColorProperty, value);
    if (const std::optional<QColor> colour = colourFromBgr(value)) {
        QPalette palette = widget->palette();
        palette.setColor(role, *colour);
        widget->setPalette(palette);
        widget->setAutoFillBackground(fill);
    } else {
        // A system colour: the style's own palette shows it.
        widget->setPalette(QPalette());
        widget->setAutoFillBackground(false);
    }
}

void renderLabel(QLabel *widget, const Label &label)
{
    const QString text = qs(label.caption);
    if (widget->text() != text)
        widget->setText(text);
}

void renderText(QLineEdit *widget, const TextBox &box)
{
    const QString text = qs(box.text);
    if (widget->text() != text) {
        const QSignalBlocker block(widget);
        widget->setText(text);
        widget->setCursorPosition(0); // a long status line shows its beginning
    }
    setOwnEnabled(widget, box.enabled);
    setBackColor(widget, QPalette::Base, box.backColor, false);
}

// The window's captions with a mnemonic each, so that every button is reachable with Alt.
QString withMnemonic(const QString &caption)
{
    static const QHash<QString, QString> mnemonics{
        {QStringLiteral("Abrir"), QStringLiteral("&Abrir")},
        {QStringLiteral("Fechar"), QStringLiteral("&Fechar")},
        {QStringLiteral("Portas"), QStringLiteral("&Portas")},
        {QStringLiteral("Reboot"), QStringLiteral("R&eboot")},
        {QStringLiteral("Releitura"), QStringLiteral("Re&leitura")},
        {QStringLiteral("Configurar"), QStringLiteral("&Configurar")},
        {QStringLiteral("Cancelar"), QStringLiteral("Ca&ncelar")},
        {QStringLiteral("Gravar Log"), QStringLiteral("&Gravar Log")},
    };
    return mnemonics.value(caption, caption);
}

void renderCheck(QCheckBox *widget, const CheckBox &box)
{
    const Qt::CheckState state = box.value == 1   ? Qt::Checked
                                 : box.value == 2 ? Qt::PartiallyChecked
                                                  : Qt::Unchecked;
    const QSignalBlocker block(widget);
    if (widget->checkState() != state)
        widget->setCheckState(state);
    // Grey is shown when the model says so; a click never leads to it.
    if (state != Qt::PartiallyChecked && widget->isTristate())
        widget->setTristate(false);
    const QString caption = withMnemonic(qs(box.caption));
    if (widget->text() != caption)
        widget->setText(caption);
    setOwnEnabled(widget, box.enabled);
}

void renderButton(QAbstractButton *widget, const Button &button)
{
    const QString caption = withMnemonic(qs(button.caption));
    if (widget->text() != caption)
        widget->setText(caption);
    setOwnEnabled(widget, button.enabled);
}

void renderFrame(QFrame *widget, const Frame &frame)
{
    setOwnEnabled(widget, frame.enabled);
    setBackColor(widget, QPalette::Window, frame.backColor, true);
    const QFrame::Shape shape = frame.borderStyle == 0 ? QFrame::NoFrame : QFrame::StyledPanel;
    if (widget->frameShape() != shape)
        widget->setFrameShape(shape);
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

MainWindow::MainWindow(SessionHost &host, QWidget *parent)
    : QMainWindow(parent), m_host(host), m_portEditsApplied(std::make_shared<std::atomic<int>>(0))
{
    setObjectName(QStringLiteral("Main"));
    m_smallList = new ListModel(this);
    m_mediumList = new ListModel(this);
    m_largeList = new ListModel(this);
    m_pidList = new ListModel(this);

    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->setVerticalSpacing(4);
    m_grid = grid;

    // Device band on top; report map; assign and PID slots side by side; actions on the right.
    grid->addWidget(buildDeviceBand(), 0, 0, 1, 3);
    grid->addWidget(
        heading(label(
            QStringLiteral("Label7"), [](const Form &f) -> auto & { return f.Label7; })),
        1, 0, 1, 2);
    grid->addWidget(buildReportMap(), 2, 0, 1, 2);
    grid->addWidget(
        heading(label(
            QStringLiteral("Label8"), [](const Form &f) -> auto & { return f.Label8; })),
        3, 0);
    grid->addWidget(buildAssignSlots(), 4, 0);
    grid->addWidget(buildPidSlots(), 4, 1);
    grid->addWidget(buildActions(), 2, 2, 3, 1);
    // The live slot values want the width more than the PID descriptions do.
    grid->setColumnStretch(0, 5);
    grid->setColumnStretch(1, 3);

    // Spare height goes to the traffic view when it is open, to this spacer otherwise.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), SpareRow, 0);
    grid->setRowStretch(SpareRow, 1);
    m_traffic = new TrafficView(central);
    m_traffic->hide();
    grid->addWidget(m_traffic, TrafficRow, 0, 1, 3);

    setCentralWidget(central);

    m_trafficToggle = new QToolButton(this);
    m_trafficToggle->setObjectName(QStringLiteral("trafficToggle"));
    m_trafficToggle->setText(QStringLiteral("&Tráfego"));
    m_trafficToggle->setCheckable(true);
    m_trafficToggle->setAutoRaise(true);
    m_trafficToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_trafficToggle->setArrowType(Qt::UpArrow);
    connect(m_trafficToggle, &QToolButton::toggled, this, &MainWindow::showTrafficView);
    statusBar()->addWidget(m_trafficToggle);

    m_statusNote = new QLabel(this);
    m_statusNote->setObjectName(QStringLiteral("statusNote"));
    m_statusNote->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_statusNote, 2);
    m_logNote = new QLabel(this);
    m_logNote->setObjectName(QStringLiteral("logNote"));
    m_logNote->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_logNote, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFormat(QStringLiteral("escrita %v/%m"));
    m_progress->setTextVisible(true);
    m_progress->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress);

    m_confirm = [this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    new QShortcut(QKeySequence::Save, this, this, &MainWindow::askSaveProfile);
    new QShortcut(QKeySequence::Open, this, this, &MainWindow::askOpenProfile);
    new QShortcut(QKeySequence(Qt::Key_F5), this, this, [this] {
        m_host.post([](Session &s) { s.cmdReler_Click(); }); // does nothing while closed
    });

    connect(&m_host, &SessionHost::snapshotReady, this, &MainWindow::snapshotArrived);
    connect(&m_host, &SessionHost::trafficLogged, this, &MainWindow::showTraffic);
    connect(&m_host, &SessionHost::messageRequested, this, &MainWindow::showMessage);

    // The captions before the session has loaded the form, then whatever it has published.
    m_shown = std::make_shared<const Snapshot>();
    render(*m_shown, nullptr);
    renderSnapshot();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------------------------
// Building

QLabel *MainWindow::label(const QString &name, std::function<const Label &(const Form &)> control)
{
    auto *widget = new QLabel;
    widget->setObjectName(name);
    widget->setTextFormat(Qt::PlainText);
    m_labels.push_back({widget, std::move(control)});
    return widget;
}

QLineEdit *MainWindow::textBox(const QString &name,
                               std::function<const TextBox &(const Form &)> control)
{
    auto *widget = new QLineEdit;
    widget->setObjectName(name);
    // The dialogue fills these; the technician can select and copy but not type, and Tab passes
    // them by.
    widget->setReadOnly(true);
    widget->setFocusPolicy(Qt::ClickFocus);
    m_texts.push_back({widget, std::move(control)});
    return widget;
}

QCheckBox *MainWindow::checkBox(const QString &name,
                                std::function<const CheckBox &(const Form &)> control)
{
    auto *widget = new QCheckBox;
    widget->setObjectName(name);
    m_checks.push_back({widget, std::move(control)});
    return widget;
}

QComboBox *MainWindow::comboBox(const QString &name,
                                std::function<const ComboBox &(const Form &)> control,
                                ListModel *shared)
{
    auto *widget = new QComboBox;
    widget->setObjectName(name);
    ListModel *own = shared ? nullptr : new ListModel(this);
    widget->setModel(shared ? shared : own);
    m_combos.push_back({widget, std::move(control), shared, own});
    return widget;
}

QFrame *MainWindow::frame(const QString &name, std::function<const Frame &(const Form &)> control)
{
    auto *widget = new QFrame;
    widget->setObjectName(name);
    m_frames.push_back({widget, std::move(control)});
    return widget;
}

template <typename ButtonType>
ButtonType *MainWindow::button(const QString &name,
                               std::function<const Button &(const Form &)> control,
                               std::function<void(Session &)> action)
{
    auto *widget = new ButtonType;
    widget->setObjectName(name);
    m_buttons.push_back({widget, std::move(control)});
    connect(widget, &QAbstractButton::clicked, this,
            [this, action = std::move(action)] { postInput(action); });
    return widget;
}

QWidget *MainWindow::buildDeviceBand()
{
    auto *band = new QWidget;
    auto *grid = new QGridLayout(band);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);

    m_cmbPorta = comboBox(
        QStringLiteral("cmbPorta"), [](const Form &f) -> auto & { return f.cmbPorta; });
    m_cmbPorta->setEditable(true);
    // Typed text is the session's business: no items added on Enter, no completion behind its back.
    m_cmbPorta->setInsertPolicy(QComboBox::NoInsert);
    m_cmbPorta->setCompleter(nullptr);
    setSlotWidth(m_cmbPorta, 18);
    connect(m_cmbPorta->lineEdit(), &QLineEdit::textEdited, this, &MainWindow::postPortText);
    connect(m_cmbPorta, &QComboBox::activated, this,
            [this](int index) { postPortText(m_cmbPorta->itemText(index)); });
    // Enter in the port field opens the port typed there (it never closes one).
    connect(m_cmbPorta->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        m_host.post([](Session &s) {
            if (s.form().cmdAbrirPorta.caption == "Abrir")
                s.cmdAbrirPorta_Click();
        });
    });

    auto *abrir = button<QPushButton>(
        QStringLiteral("cmdAbrirPorta"), [](const Form &f) -> auto & { return f.cmdAbrirPorta; },
        [](Session &s) { s.cmdAbrirPorta_Click(); });
    auto *portas = button<QPushButton>(
        QStringLiteral("cmdVerificarPortas"),
        [](const Form &f) -> auto & { return f.cmdVerificarPortas; },
        [](Session &s) { s.cmdVerificarPortas_Click(); });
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
    QCheckBox *chkLog = m_chkLog = checkBox(
        QStringLiteral("chkLog"), [](const Form &f) -> auto & { return f.chkLog; });
    connect(chkLog, &QCheckBox::clicked, this, [this](bool checked) {
        postInput([value = checked ? 1 : 0](Session &s) { s.setLogValue(value); });
    });

    auto *portRow = new QHBoxLayout;
    portRow->addWidget(m_cmbPorta);
    portRow->addWidget(abrir);
    portRow->addWidget(portas);
    portRow->addSpacing(8);
    portRow->addWidget(m_Led1);
    portRow->addWidget(m_led1Caption);
    portRow->addWidget(m_Led2);
    portRow->addWidget(m_led2Caption);
    portRow->addStretch(1);
    portRow->addWidget(chkLog);

    auto *factsRow = new QHBoxLayout;
    factsRow->addWidget(
        textBox(
            indexed("txtDevice", 0), [](const Form &f) -> auto & { return f.txtDevice(0); }),
        2);
    QLabel *esn = label(
        QStringLiteral("ESN"), [](const Form &f) -> auto & { return f.ESN; });
    factsRow->addSpacing(8);
    factsRow->addWidget(esn);
    factsRow->addWidget(
        textBox(
            indexed("txtDevice", 1), [](const Form &f) -> auto & { return f.txtDevice(1); }),
        3);
    factsRow->addSpacing(8);
    factsRow->addWidget(label(
        QStringLiteral("Label13"), [](const Form &f) -> auto & { return f.Label13; }));
    factsRow->addWidget(
        textBox(
            indexed("txtDevice", 2), [](const Form &f) -> auto & { return f.txtDevice(2); }),
        2);

    QLabel *label1 = label(
        QStringLiteral("Label1"), [](const Form &f) -> auto & { return f.Label1; });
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
    heading(m_stateText);
    grid->addWidget(stateCaption, 4, 0);
    grid->addWidget(m_stateText, 4, 1);
    grid->addWidget(label(
                        QStringLiteral("Label2"), [](const Form &f) -> auto & { return f.Label2; }),
                    1, 0);
    grid->addLayout(factsRow, 1, 1);
    grid->addWidget(label(
                        QStringLiteral("Label3"), [](const Form &f) -> auto & { return f.Label3; }),
                    2, 0);
    // The wide fields take whatever width the window has.
    grid->addWidget(
        textBox(
            indexed("txtDevice", 3), [](const Form &f) -> auto & { return f.txtDevice(3); }),
        2, 1);
    grid->addWidget(label(
                        QStringLiteral("Label4"), [](const Form &f) -> auto & { return f.Label4; }),
                    3, 0);
    grid->addWidget(
        textBox(
            indexed("txtDevice", 4), [](const Form &f) -> auto & { return f.txtDevice(4); }),
        3, 1);
    grid->setColumnStretch(1, 1);
    return band;
}

QWidget *MainWindow::buildReportMap()
{
    QFrame *frame1 = frame(
        QStringLiteral("Frame1"), [](const Form &f) -> auto & { return f.Frame1; });
    auto *grid = new QGridLayout(frame1);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    auto addCheck = [this](int i) {
        QCheckBox *box = checkBox(
            indexed("chkSTTP", i), [i](const Form &f) -> auto & { return f.chkSTTP(i); });
        connect(box, &QCheckBox::clicked, this, [this, i](bool checked) {
            postInput([i, value = checked ? 1 : 0](Session &s) { s.chkSTTP_Click(i, value); });
        });
        return box;
    };

    grid->addWidget(addCheck(0), 0, 0);

    constexpr int Rows = 6;
    for (int i = 1; i <= 24; ++i) {
        const int row = 1 + (i - 1) % Rows;
        const int col = 2 * ((i - 1) / Rows);
        QCheckBox *box = addCheck(i);
        if (i == 1 || i == 24) {
            // These two boxes have no caption of their own; the label beside them names them.
            auto *cell = new QHBoxLayout;
            cell->setSpacing(2);
            cell->addWidget(box);
            cell->addWidget(i == 1 ? label(
                                         QStringLiteral("Label5"),
                                         [](const Form &f) -> auto & { return f.Label5; })
                                   : label(
                                         QStringLiteral("Label6"),
                                         [](const Form &f) -> auto & { return f.Label6; }));
            cell->addStretch(1);
            grid->addLayout(cell, row, col);
        } else {
            grid->addWidget(box, row, col);
        }
        QLineEdit *value = textBox(
            indexed("txtSTTP", i), [i](const Form &f) -> auto & { return f.txtSTTP(i); });
        value->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 7);
        grid->addWidget(value, row, col + 1);
        grid->setColumnStretch(col + 1, 1);
    }
    return frame1;
}

QWidget *MainWindow::buildAssignSlots()
{
    QFrame *frame2 = frame(
        QStringLiteral("Frame2"), [](const Form &f) -> auto & { return f.Frame2; });
    auto *grid = new QGridLayout(frame2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);

    grid->addWidget(
        heading(label(
            QStringLiteral("Label9"), [](const Form &f) -> auto & { return f.Label9; })),
        0, 0, 1, 2);
    grid->addWidget(
        heading(label(
            QStringLiteral("Label10"), [](const Form &f) -> auto & { return f.Label10; })),
        0, 2, 1, 2);
    grid->addWidget(
        heading(label(
            QStringLiteral("Label11"), [](const Form &f) -> auto & { return f.Label11; })),
        0, 4, 1, 2);

    const int valueWidth = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 5;
    auto addSlot = [&](const char *comboName, const char *textName, int i, int col,
                       std::function<const ComboBox &(const Form &)> combo,
                       std::function<const TextBox &(const Form &)> text,
                       void (Session::*click)(int, int), ListModel *list) {
        QComboBox *box = comboBox(indexed(comboName, i), std::move(combo), list);
        setSlotWidth(box, 9);
        connect(box, &QComboBox::activated, this, [this, i, click](int index) {
            postInput([i, index, click](Session &s) { (s.*click)(i, index); });
        });
        QLineEdit *value = textBox(indexed(textName, i), std::move(text));
        value->setMinimumWidth(valueWidth);
        grid->addWidget(box, i, col);
        grid->addWidget(value, i, col + 1);
    };
    for (int i = 1; i <= 10; ++i)
        addSlot(
            "cmbSmall", "txtSmall", i, 0, [i](const Form &f) -> auto & { return f.cmbSmall(i); },
            [i](const Form &f) -> auto & { return f.txtSmall(i); }, &Session::cmbSmall_Click,
            m_smallList);
    for (int i = 1; i <= 8; ++i) {
        addSlot(
            "cmbMedium", "txtMedium", i, 2, [i](const Form &f) -> auto & { return f.cmbMedium(i); },
            [i](const Form &f) -> auto & { return f.txtMedium(i); }, &Session::cmbMedium_Click,
            m_mediumList);
        addSlot(
            "cmbLarge", "txtLarge", i, 4, [i](const Form &f) -> auto & { return f.cmbLarge(i); },
            [i](const Form &f) -> auto & { return f.txtLarge(i); }, &Session::cmbLarge_Click,
            m_largeList);
    }
    for (int col : {1, 3, 5})
        grid->setColumnStretch(col, 1);
    grid->setRowStretch(11, 1);
    return frame2;
}

QWidget *MainWindow::buildPidSlots()
{
    QFrame *frame3 = frame(
        QStringLiteral("Frame3"), [](const Form &f) -> auto & { return f.Frame3; });
    auto *grid = new QGridLayout(frame3);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    auto *top = new QHBoxLayout;
    top->addWidget(heading(label(
        QStringLiteral("Label12"), [](const Form &f) -> auto & { return f.Label12; })));
    top->addStretch(1);
    top->addWidget(button<QPushButton>(
        QStringLiteral("cmdReler"), [](const Form &f) -> auto & { return f.cmdReler; },
        [](Session &s) { s.cmdReler_Click(); }));
    grid->addLayout(top, 0, 0, 1, 2);
    for (int i = 1; i <= 10; ++i) {
        QLabel *caption = label(
            indexed("lblPID", i), [i](const Form &f) -> auto & { return f.lblPID(i); });
        QComboBox *box = comboBox(
            indexed("cmbOBDPid", i), [i](const Form &f) -> auto & { return f.cmbOBDPid(i); },
            m_pidList);
        setSlotWidth(box, 14);
        m_pidBoxes.push_back(box);
        caption->setBuddy(box);
        connect(box, &QComboBox::activated, this, [this, i](int index) {
            postInput([i, index](Session &s) { s.cmbOBDPid_Click(i, index); });
        });
        grid->addWidget(caption, i, 0);
        grid->addWidget(box, i, 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(11, 1);
    return frame3;
}

QWidget *MainWindow::buildActions()
{
    QFrame *frame4 = frame(
        QStringLiteral("Frame4"), [](const Form &f) -> auto & { return f.Frame4; });
    auto *column = new QVBoxLayout(frame4);
    auto *reboot = new QPushButton;
    reboot->setObjectName(QStringLiteral("cmdReboot"));
    m_buttons.push_back({reboot, [](const Form &f) -> auto & { return f.cmdReboot; }});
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
    connect(salvar, &QPushButton::clicked, this, &MainWindow::askSaveProfile);
    column->addWidget(salvar);
    auto *abrir = new QPushButton(QStringLiteral("Abrir pe&rfil…"), frame4);
    abrir->setToolTip(QStringLiteral("Abrir perfil (Ctrl+O)"));
    abrir->setObjectName(QStringLiteral("cmdAbrirPerfil"));
    connect(abrir, &QPushButton::clicked, this, &MainWindow::askOpenProfile);
    column->addWidget(abrir);

    // The button sits in a margin of its frame, so that the frame's red shows around it.
    QFrame *frmConfig = frame(
        QStringLiteral("frmConfig"), [](const Form &f) -> auto & { return f.frmConfig; });
    auto *inner = new QVBoxLayout(frmConfig);
    inner->setContentsMargins(6, 6, 6, 6);
    auto *configurar = button<QPushButton>(
        QStringLiteral("cmdConfigurar"), [](const Form &f) -> auto & { return f.cmdConfigurar; },
        [](Session &s) { s.cmdConfigurar_Click(); });
    configurar->setMinimumHeight(configurar->sizeHint().height() * 2);
    inner->addWidget(configurar);
    column->addWidget(frmConfig);
    column->addWidget(button<QPushButton>(
        QStringLiteral("cmdCancelar"), [](const Form &f) -> auto & { return f.cmdCancelar; },
        [](Session &s) { s.cmdCancelar_Click(); }));
    return frame4;
}

// ---------------------------------------------------------------------------------------------
// Rendering

void MainWindow::snapshotArrived()
{
    // The first snapshot of a quiet spell waits for the rest of its burst: at most one frame.
    if (!m_frame.isActive())
        m_frame.start(static_cast<int>(m_frameInterval.count()), Qt::PreciseTimer, this);
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_frame.timerId()) {
        QMainWindow::timerEvent(event);
        return;
    }
    m_frame.stop();
    renderSnapshot();
}

void MainWindow::renderSnapshot()
{
    std::shared_ptr<const Snapshot> snapshot = m_host.takeSnapshot();
    if (!snapshot || snapshot == m_shown)
        return;
    ++m_framesDrawn;
    const bool touched = std::exchange(m_inputsTouched, false);
    render(*snapshot, touched || !m_shown ? nullptr : &m_shown->form);
    m_shown = std::move(snapshot);
}

void MainWindow::postInput(std::function<void(Session &)> action)
{
    m_inputsTouched = true;
    m_host.post(std::move(action));
}

void MainWindow::render(const Snapshot &snapshot, const Form *previous)
{
    const Form &form = snapshot.form;
    // Only what differs from the snapshot drawn before; reading the widgets back costs more.
    const auto changed = [previous, &form](const auto &control) {
        return !previous || !(control(*previous) == control(form));
    };

    const QString title = qs(form.caption);
    if (windowTitle() != title)
        setWindowTitle(title);

    for (auto &[widget, control] : m_labels)
        if (changed(control))
            renderLabel(widget, control(form));
    for (auto &[widget, control] : m_texts)
        if (changed(control))
            renderText(widget, control(form));
    for (auto &[widget, control] : m_checks)
        if (changed(control))
            renderCheck(widget, control(form));
    for (auto &[widget, control] : m_buttons)
        if (changed(control))
            renderButton(widget, control(form));
    for (auto &[widget, control] : m_frames)
        if (changed(control))
            renderFrame(widget, control(form));
    renderSharedLists(form, previous);
    for (ComboBinding &binding : m_combos)
        if (!renderCombo(binding, form, previous))
            m_inputsTouched = true; // held back: compare with the widget next time

    m_Led1->setColour(colourFromBgr(form.Led1.backColor).value_or(QColor()));
    m_Led2->setColour(colourFromBgr(form.Led2.backColor).value_or(QColor()));

    const WriteProgress &progress = form.progress;
    if (!previous || previous->progress.step != progress.step ||
        previous->progress.total != progress.total) {
        if (progress.total > 0) {
            m_progress->setRange(0, progress.total);
            m_progress->setValue(progress.step);
            m_progress->show();
        } else {
            m_progress->hide();
        }
    }

    if (!previous || previous->logNote != form.logNote) {
        const QString note = qs(form.logNote);
        if (m_logNote->text() != note)
            m_logNote->setText(note);
    }
    if (!previous || previous->statusNote != form.statusNote) {
        const QString status = qs(form.statusNote);
        if (m_statusNote->text() != status) {
            m_statusNote->setText(status);
            m_statusNote->setToolTip(status); // a long note is cut by the bar; the whole of it here
        }
    }
    renderLampCaptions(snapshot);
    if (!previous || previous->stateText != form.stateText) {
        const QString state = qs(form.stateText);
        m_stateText->setText(state);
        m_stateText->setToolTip(state);
    }
    if (!previous || previous->logWhere != form.logWhere) {
        m_chkLog->setToolTip(form.logWhere.empty()
                                 ? QStringLiteral("Grava cada linha enviada e recebida no log do dia")
                                 : QStringLiteral("Gravando em %1").arg(qs(form.logWhere)));
    }
}

void MainWindow::renderSharedLists(const Form &form, const Form *previous)
{
    // Each shared list follows its first slot; a slot whose list differs shows its own.
    for (ListModel *list : {m_smallList, m_mediumList, m_largeList, m_pidList}) {
        const auto first = std::find_if(m_combos.begin(), m_combos.end(),
                                        [list](const ComboBinding &b) { return b.shared == list; });
        if (first == m_combos.end())
            continue;
        const std::vector<ComboItem> &items = first->control(form).items;
        if ((previous && first->control(*previous).items == items) || list->items() == items)
            continue;
        std::vector<std::unique_ptr<QSignalBlocker>> blocks;
        for (const ComboBinding &b : m_combos)
            if (b.shared == list)
                blocks.push_back(std::make_unique<QSignalBlocker>(b.widget));
        list->setItems(items);
    }
}

bool MainWindow::renderCombo(ComboBinding &binding, const Form &form, const Form *previous)
{
    QComboBox *widget = binding.widget;
    const ComboBox &combo = binding.control(form);
    if (widget == m_cmbPorta && m_portEditsApplied->load() < m_portEditsPosted)
        return false; // the technician's typing is newer than this snapshot
    // Unchanged, unless the shared list it shows was rebuilt for the other slots.
    if (previous && binding.control(*previous) == combo &&
        static_cast<const ListModel *>(widget->model())->items() == combo.items)
        return true;

    const QSignalBlocker block(widget);
    ListModel *list = binding.shared;
    if (!list || list->items() != combo.items) {
        if (!binding.own)
            binding.own = new ListModel(this);
        list = binding.own;
        if (list->items() != combo.items)
            list->setItems(combo.items);
    }
    if (widget->model() != list)
        widget->setModel(list);
    const int index = combo.listIndex < combo.listCount() ? combo.listIndex : -1;
    if (widget->currentIndex() != index)
        widget->setCurrentIndex(index);
    if (widget->isEditable()) {
        const QString text = qs(combo.text());
        if (widget->currentText() != text)
            widget->setEditText(text);
    }
    setOwnEnabled(widget, combo.enabled);
    return true;
}

void MainWindow::showTraffic(const TrafficEntry &entry)
{
    m_traffic->add(entry);
}

void MainWindow::showMessage(const QString &text)
{
    // Not modal: the window goes on showing the dialogue while the message waits.
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("message"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// ---------------------------------------------------------------------------------------------
// Profiles

namespace {
const QString ProfileFilter = QStringLiteral("Perfil (*.json)");
}

QString MainWindow::saveProfileTo(const QString &path)
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    if (!snapshot)
        return QStringLiteral("Nada a salvar ainda");
    return profile::saveProfile(profile::profileFromForm(snapshot->form), path);
}

QString MainWindow::openProfileFrom(const QString &path)
{
    const profile::ProfileResult loaded = profile::loadProfile(path);
    if (!loaded.ok())
        return loaded.error;
    // Applied on the session's thread, in order with the technician's other actions; the window
    // shows the result with the next snapshot.
    QPointer<MainWindow> self(this);
    m_host.post([self, p = loaded.profile](Session &s) {
        const QString error = profile::applyProfile(s, p);
        if (!error.isEmpty())
            QMetaObject::invokeMethod(
                self,
                [self, error] {
                    if (self)
                        self->showMessage(error);
                },
                Qt::QueuedConnection);
    });
    return {};
}

QString MainWindow::suggestedProfileName() const
{
    // Model and ESN name the unit the profile was read from.
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    QString name;
    if (snapshot) {
        const Form &f = snapshot->form;
        QStringList parts;
        for (int i : {0, 1})
            if (!f.txtDevice(i).text.empty())
                parts << qs(f.txtDevice(i).text);
        name = parts.join(QLatin1Char('_'));
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    }
    if (name.isEmpty())
        name = QStringLiteral("perfil");
    return name + QStringLiteral(".json");
}

QString MainWindow::profileFolder() const
{
    const QString remembered = QSettings().value(QStringLiteral("perfis/pasta")).toString();
    return remembered.isEmpty() || !QFileInfo(remembered).isDir() ? QDir::homePath() : remembered;
}

void MainWindow::rememberProfileFolder(const QString &path)
{
    QSettings().setValue(QStringLiteral("perfis/pasta"), QFileInfo(path).absolutePath());
}

void MainWindow::askSaveProfile()
{
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Salvar perfil"),
        QDir(profileFolder()).filePath(suggestedProfileName()), ProfileFilter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        path += QStringLiteral(".json");
    rememberProfileFolder(path);
    if (const QString error = saveProfileTo(path); !error.isEmpty())
        showMessage(error);
}

void MainWindow::askOpenProfile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir perfil"),
                                                      profileFolder(), ProfileFilter);
    if (path.isEmpty())
        return;
    rememberProfileFolder(path);
    if (const QString error = openProfileFrom(path); !error.isEmpty())
        showMessage(error);
}

void MainWindow::renderLampCaptions(const Snapshot &snapshot)
{
    const Form &form = snapshot.form;
    const QString port = snapshot.state.LineLost ? QStringLiteral("Linha perdida")
                         : snapshot.portOpen     ? QStringLiteral("Porta aberta")
                                                 : QStringLiteral("Porta fechada");
    const QString line = !snapshot.portOpen                        ? QString()
                         : form.Led2.backColor == colour::Green     ? QStringLiteral("Recebendo")
                         : form.Led2.backColor == colour::DarkGreen ? QStringLiteral("Enviando")
                                                                    : QStringLiteral("Aguardando");
    for (auto [lamp, caption, text, what] :
         {std::tuple{static_cast<QWidget *>(m_Led1), m_led1Caption, port, QStringLiteral("Porta")},
          std::tuple{static_cast<QWidget *>(m_Led2), m_led2Caption, line,
                     QStringLiteral("Tráfego")}}) {
        if (caption->text() != text)
            caption->setText(text);
        const QString tip = what + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("—") : text);
        if (lamp->toolTip() != tip)
            lamp->setToolTip(tip);
    }
}

QSize MainWindow::sizeHint() const
{
    // Small enough to shrink onto a small screen, but at its own size every PID description shows
    // whole: the widest of the catalogue decides, measured in this font.
    QSize size = QMainWindow::sizeHint();
    if (m_pidBoxes.empty())
        return size;
    const QComboBox *box = m_pidBoxes.front();
    int widest = 0;
    for (const std::string &entry : catalog::pidCatalogue())
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(qs(entry)));
    QStyleOptionComboBox option;
    option.initFrom(box);
    const int needed =
        box->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, box->height()), box)
            .width();
    size.rwidth() += std::max(0, needed - box->sizeHint().width());
    return size;
}

void MainWindow::setConfirmation(std::function<bool(const QString &, const QString &)> confirm)
{
    m_confirm = std::move(confirm);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    QString question;
    if (snapshot && snapshot->state.ConfigurePending)
        question = QStringLiteral("Uma gravação está em andamento; fechar agora pode deixar a "
                                  "unidade configurada só em parte. Fechar assim mesmo?");
    else if (snapshot && snapshot->form.frmConfig.backColor == colour::Red)
        question = QStringLiteral("Há alterações que ainda não foram gravadas na unidade. Fechar "
                                  "assim mesmo?");
    if (!question.isEmpty() && !m_confirm(QStringLiteral("Fechar o Quorvel"), question)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Inputs

void MainWindow::postPortText(const QString &text)
{
    const int edit = ++m_portEditsPosted;
    postInput([text = text.toStdString(), edit, applied = m_portEditsApplied](Session &s) {
        s.setPortText(text);
        applied->store(edit);
        s.publish(); // once more, now that the window will take it
    });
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
    m_trafficToggle->setArrowType(open ? Qt::DownArrow : Qt::UpArrow);
    m_traffic->setVisible(open);
    m_grid->setRowStretch(SpareRow, open ? 0 : 1);
    m_grid->setRowStretch(TrafficRow, open ? 1 : 0);
    if (open && !isMaximized() && !isFullScreen()) {
        // Room for the view below what is there, as far as the screen allows.
        int wanted = sizeHint().height() + m_traffic->fontMetrics().lineSpacing() * 10;
        if (const QScreen *display = screen())
            wanted = std::min(wanted, display->availableGeometry().height() -
                                          (frameGeometry().height() - height()));
        if (height() < wanted)
            resize(width(), wanted);
    }
}

} // namespace quorvel
