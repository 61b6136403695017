// What the window's menus and its file buttons reach: profiles, the report recording, help and
// "Sobre", what is remembered across runs, the support report, and closing with work unsaved.
#include "qt/window/mainwindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <filesystem>

#include "qt/files/safefile.h"
#include "qt/host/sessionhost.h"
#include "qt/window/changereview.h"
#include "qt/window/colours.h"
#include "qt/window/elidedlabel.h"
#include "qt/window/filechooser.h"
#include "qt/window/fromstd.h"
#include "qt/window/helpdialog.h"
#include "qt/window/paneltabs.h"
#include "qt/window/profiledialogs.h"
#include "qt/window/recentprofiles.h"
#include "qt/window/reportrecorder.h"
#include "qt/window/supportbundle.h"
#include "qt/window/trafficpanel.h"
#include "qt/window/unithistorydialog.h"
#include "qt/window/unitview.h"
#include "qt/window/writeledger.h"

namespace quorvel {

namespace {

// QSettings keys: the folders remembered by the report and support file choosers, and the last
// port that was open with the line up.
const QString RecordingFolderKey = QStringLiteral("relatorios/pasta");
const QString SupportFolderKey = QStringLiteral("suporte/pasta");
const QString PortKey = QStringLiteral("porta/ultima");

// The first folder the log can go to: one that takes files, or one not made yet whose nearest
// existing parent takes new folders. The first of all when none can, as the log tries it first.
QString firstWritableFolder(const std::vector<std::filesystem::path> &folders)
{
    // Folders are tried in the order given.
    for (const std::filesystem::path &folder : folders) {
        QFileInfo at(folder);
        // Climbs to the nearest existing ancestor; the other two tests stop the climb at a root.
        // For example, for a/b/logs where only a exists, a is the folder tested.
        while (!at.exists() && !at.isRoot() && at.absolutePath() != at.absoluteFilePath())
            at = QFileInfo(at.absolutePath());
        // The folder asked for is returned, not the ancestor that was tested, and in native
        // separators.
        if (at.isDir() && at.isWritable())
            return QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    }
    // An empty list gives "".
    return folders.empty()
               ? QString()
               : QDir::toNativeSeparators(QFileInfo(folders.front()).absoluteFilePath());
}

} // namespace

QString MainWindow::saveProfileTo(const QString &path)
{
    return m_profiles->saveTo(path);
}

QString MainWindow::openProfileFrom(const QString &path)
{
    return m_profiles->openFrom(path);
}

QString MainWindow::suggestedProfileName() const
{
    return m_profiles->suggestedName();
}

// The callback gets a title and a question and returns true to go ahead; closeEvent calls it only
// when there is something to ask.
void MainWindow::setConfirmation(std::function<bool(const QString &, const QString &)> confirm)
{
    m_confirm = std::move(confirm);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    QString question;
    // A write in progress is asked about ahead of unwritten changes, which are taken from the
    // config form's background being red. With no snapshot yet, the window closes without asking.
    if (snapshot && snapshot->state.ConfigurePending)
        question = QStringLiteral("Uma gravação está em andamento; fechar agora pode deixar a "
                                  "unidade configurada só em parte. Fechar assim mesmo?");
    else if (snapshot && snapshot->form.frmConfig.backColor == colour::Red)
        question = QStringLiteral("Há alterações que ainda não foram gravadas na unidade. Fechar "
                                  "assim mesmo?");
    // Ignoring the event keeps the window open; otherwise the base class handles the close.
    if (!question.isEmpty() && !m_confirm(QStringLiteral("Fechar o Quorvel"), question)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::askRecording()
{
    // The same action starts and stops recording; while it records, a call only stops it and asks
    // nothing.
    if (m_recorder->isRecording()) {
        m_recorder->stop();
        return;
    }
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    // The suggested name comes from the latest form, or from a default form when there is no
    // snapshot yet, in which case the name may carry no model or ESN.
    const QString path = filechooser::askSave(
        this, {QStringLiteral("Gravar relatório"), RecordingFolderKey,
               UnitView::fileName(snapshot ? snapshot->form : Form(), QStringLiteral("relatorio"),
                                  QStringLiteral("csv")),
               QStringLiteral("Planilha CSV (*.csv)"), QStringLiteral("csv")});
    // An empty path means the chooser was cancelled.
    if (path.isEmpty())
        return;
    // start gives "" on success, or the reason it could not start.
    if (const QString error = m_recorder->start(path); !error.isEmpty())
        showMessage(QStringLiteral("Não foi possível gravar o relatório: %1").arg(error));
}

void MainWindow::recordingChanged(const QString &why)
{
    // A non-empty why is shown as the reason the recording stopped.
    if (!why.isEmpty())
        showMessage(QStringLiteral("A gravação do relatório parou: %1").arg(why));
    const bool recording = m_recorder->isRecording();
    m_recordButton->setText(recording ? QStringLiteral("Parar gravaç&ão")
                                      : QStringLiteral("Gravar relatór&io…"));
    // Until a recording has had a file, the note is left as it is.
    if (m_recorder->path().isEmpty())
        return;
    const QString file = QFileInfo(m_recorder->path()).fileName();
    const int rows = m_recorder->rows();
    // The note gives the row count and file name; its tip holds the full native path.
    m_recordNote->setTextAndTip(
        recording ? QStringLiteral("Gravando relatório: %1 linhas em %2").arg(rows).arg(file)
                  : QStringLiteral("Relatório gravado: %1 linhas em %2").arg(rows).arg(file),
        QDir::toNativeSeparators(m_recorder->path()));
}

void MainWindow::buildMenus()
{
    // The menus' letters are those no button of the window uses (Alt+Q, Alt+B, Alt+J): a letter
    // taken twice would reach neither.
    QMenu *file = menuBar()->addMenu(QStringLiteral("Ar&quivo"));
    file->setObjectName(QStringLiteral("menuArquivo"));
    QAction *open =
        file->addAction(QStringLiteral("Abrir perfil…"), m_profiles, &ProfileDialogs::askOpen);
    open->setObjectName(QStringLiteral("actionAbrirPerfil"));
    open->setShortcut(QKeySequence::Open);
    QMenu *recent = file->addMenu(QStringLiteral("Perfis recentes"));
    recent->setObjectName(QStringLiteral("menuRecentes"));
    m_recent->attach(recent);
    QAction *save =
        file->addAction(QStringLiteral("Salvar perfil…"), m_profiles, &ProfileDialogs::askSave);
    save->setObjectName(QStringLiteral("actionSalvarPerfil"));
    save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    file->addAction(QStringLiteral("Relatório para o suporte…"), this,
                    &MainWindow::askSupportReport)
        ->setObjectName(QStringLiteral("actionSuporte"));
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("Sair"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *view = menuBar()->addMenu(QStringLiteral("Exi&bir"));
    view->setObjectName(QStringLiteral("menuExibir"));
    m_trafficAction =
        view->addAction(QStringLiteral("Tráfego"), this, [this](bool on) { showTrafficView(on); });
    m_trafficAction->setCheckable(true);
    m_plotAction =
        view->addAction(QStringLiteral("Gráficos"), this, [this](bool on) { showPlots(on); });
    m_plotAction->setCheckable(true);
    view->addSeparator();
    // Find and copy open the traffic panel first, so the pane they act on is on screen.
    QAction *find = view->addAction(QStringLiteral("Localizar no tráfego"), this, [this] {
        m_panels->open(PanelTabs::Panel::Traffic);
        m_traffic->focusFind();
    });
    find->setObjectName(QStringLiteral("actionLocalizar"));
    find->setShortcut(QKeySequence::Find);
    QAction *copy = view->addAction(QStringLiteral("Copiar linhas do tráfego"), this, [this] {
        m_panels->open(PanelTabs::Panel::Traffic);
        m_traffic->copySelectedLines();
    });
    copy->setObjectName(QStringLiteral("actionCopiarLinhas"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QAction *reread = view->addAction(QStringLiteral("Releitura"), this, [this] {
        m_review->reread(); // asks before unwritten choices go; does nothing while closed
    });
    reread->setObjectName(QStringLiteral("actionReleitura"));
    reread->setShortcut(QKeySequence(Qt::Key_F5));
    view->addAction(QStringLiteral("Histórico da unidade…"), this, [this] {
        // The ESN is passed only while the port is open and the ESN field is non-empty; otherwise
        // the dialog gets "" and says that no unit is identified.
        const bool known = m_shown && m_shown->portOpen && !m_shown->form.txtDevice(1).text.empty();
        auto *dialog = new UnitHistoryDialog(known ? qs(m_shown->form.txtDevice(1).text) : QString(),
                                             WriteLedger::configuredUrl(), this);
        // Opened without blocking and deleted once closed; the dialog's own guard drops a ledger
        // answer that arrives after that.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    })->setObjectName(QStringLiteral("actionHistorico"));

    QMenu *help = menuBar()->addMenu(QStringLiteral("A&juda"));
    help->setObjectName(QStringLiteral("menuAjuda"));
    QAction *helpAction = help->addAction(QStringLiteral("Ajuda"), this, &MainWindow::showHelp);
    helpAction->setObjectName(QStringLiteral("actionAjuda"));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    help->addAction(QStringLiteral("Sobre o Quorvel"), this,
                    [this] { showAbout(this, logFolder()); })
        ->setObjectName(QStringLiteral("actionSobre"));
}

QString MainWindow::logFolder() const
{
    // The folder in use once the log was written; before that, the one it will go to.
    if (m_shown && !m_shown->form.logWhere.empty())
        return QDir::toNativeSeparators(
            QFileInfo(QString::fromStdString(m_shown->form.logWhere)).absolutePath());
    // Before the log has been written, this is the first usable folder among the configured log
    // folders.
    return firstWritableFolder(m_host.settings().logFolders);
}

void MainWindow::showHelp()
{
    // One help dialog at a time: an open one is looked up by the name "help" and brought forward,
    // and a new one is made only when that finds nothing.
    auto *dialog = findChild<HelpDialog *>(QStringLiteral("help"));
    if (!dialog) {
        // The places are fixed when the dialog is made; a dialog already open keeps the ones it
        // was made with.
        const FilePlaces places{logFolder(),
                                QDir::toNativeSeparators(filechooser::rememberedFolder(RecordingFolderKey)),
                                QDir::toNativeSeparators(m_profiles->folder())};
        dialog = new HelpDialog(places, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::rememberPort(const Snapshot &snapshot)
{
    // Only a port that is open with the line up is remembered, and QSettings is written only when
    // the port changes.
    if (!snapshot.portOpen || snapshot.state.LineLost)
        return;
    const QString port = QString::fromStdString(snapshot.form.cmbPorta.text());
    if (port.isEmpty() || port == m_rememberedPort)
        return;
    m_rememberedPort = port;
    QSettings().setValue(PortKey, port);
}

bool MainWindow::preselectRememberedPort()
{
    // Returns whether a port had been remembered; the choosing itself is left to preselectPort.
    const QString port = QSettings().value(PortKey).toString();
    if (port.isEmpty())
        return false;
    preselectPort(port);
    return true;
}

QString MainWindow::saveSupportReport(const QString &path)
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    // The bundle is built from the latest snapshot (null when there is none), the history, the log
    // folder and the current time; replaceWith's "" or error text is returned as it stands.
    return safefile::replaceWith(
        path, supportBundle(snapshot.get(), *m_history, logFolder(), QDateTime::currentDateTime()));
}

void MainWindow::askSupportReport()
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    const QString path = filechooser::askSave(
        this, {QStringLiteral("Relatório para o suporte"), SupportFolderKey,
               UnitView::fileName(snapshot ? snapshot->form : Form(), QStringLiteral("suporte"),
                                  QStringLiteral("zip")),
               QStringLiteral("Arquivo zip (*.zip)"), QStringLiteral("zip")});
    if (path.isEmpty())
        return;
    // On failure only a message is shown, and no box appears.
    if (const QString error = saveSupportReport(path); !error.isEmpty()) {
        showMessage(QStringLiteral("Relatório para o suporte não gravado: %1").arg(error));
        return;
    }
    auto *box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Relatório para o suporte"),
                        QStringLiteral("Relatório para o suporte gravado em %1")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("supportSaved"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Non-modal and deleted once closed, so the window stays usable while the notice is shown.
    box->setModal(false);
    box->show();
}

} // namespace quorvel
