/*
 * Builds the help as HTML from fixed tables of keys and window parts, plus the file folders passed
 * in, and shows it in a dialog; it also opens the non-modal about box. HelpDialog::text is static,
 * so the same HTML can be produced without a dialog. rows turns each label pair into one row of a
 * two-column table, with the label in bold on the left.
 */
#include "qt/window/helpdialog.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "qt/host/systemsettings.h"

namespace quorvel {

namespace {

// Pairs are inserted as given, so their text is read as HTML.
QString rows(const std::initializer_list<std::pair<const char *, const char *>> &pairs)
{
    QString html;
    for (const auto &[left, right] : pairs)
        html += QStringLiteral("<tr><td style='padding-right:12px'><b>%1</b></td><td>%2</td></tr>")
                    .arg(QString::fromUtf8(left), QString::fromUtf8(right));
    return QStringLiteral("<table>") + html + QStringLiteral("</table>");
}

} // namespace

QString HelpDialog::text(const FilePlaces &places)
{
    QString html;
    // Three sections: the keys, the parts of the window, and where files go, followed by a note on
    // the daily log and the support report.
    html += QStringLiteral("<h3>Teclas</h3><p>Valem de qualquer ponto da janela.</p>");
    html += rows({
        {"F1", "esta ajuda"},
        {"Ctrl+O", "Abrir perfil…"},
        {"Ctrl+S", "Salvar perfil…"},
        {"F5", "Releitura: lê de novo a configuração da unidade"},
        {"Ctrl+F", "Localizar no tráfego (abre \"Tráfego\"); Enter: a próxima"},
        {"Ctrl+Shift+C", "copia as linhas do tráfego que a seleção toca, inteiras"},
        {"Alt+T / Alt+O", "\"Tráfego\" / \"Gráficos\": abre ou fecha a aba"},
        {"Alt+I", "Gravar relatório…"},
        {"Alt+Q / Alt+B / Alt+J", "os menus Arquivo, Exibir e Ajuda"},
        {"Ctrl+Q", "fecha a janela"},
        {"Alt + letra sublinhada", "o botão ou a lista dessa letra"},
        {"Enter na porta", "abre a porta digitada"},
        {"nos gráficos", "← e →: de relatório em relatório; + e −: zoom; 0: tudo; espaço: "
                         "pausa"},
    });
    html += QStringLiteral("<h3>A janela</h3>");
    html += rows({
        {"Porta COM", "a porta serial da unidade; \"Abrir\" abre (e vira \"Fechar\"), "
                      "\"Portas\" procura as portas de novo"},
        {"Lâmpadas", "Porta: aberta, fechada ou linha perdida; Tráfego: recebendo, enviando, "
                     "aguardando"},
        {"Modelo, ESN, Versão", "a unidade identificada na linha"},
        {"Status", "a última mensagem da unidade ou do programa"},
        {"Estrutura", "os campos do relatório, como a unidade foi lida"},
        {"Situação", "o que está acontecendo agora, em palavras"},
        {"Configuração", "a aba com os campos do relatório (Dados Principais), os campos "
                         "atribuídos (Dados Adicionais) e os PIDs OBD escolhidos"},
        {"Tráfego", "a aba com cada linha enviada e recebida, e os mesmos bytes em hexadecimal"},
        {"Gráficos", "a aba com os valores dos relatórios de status nos últimos minutos"},
        {"Coluna à direita", "Reboot, Salvar e Abrir perfil, Gravar relatório, Configurar "
                             "(moldura vermelha: há alterações não gravadas na unidade) e "
                             "Cancelar"},
        {"Barra de status", "as abas Tráfego e Gráficos, os avisos do momento, o log e a "
                            "gravação em andamento"},
    });
    html += QStringLiteral("<h3>Onde ficam os arquivos</h3>");
    // The folders come from outside, so they are escaped before going into the HTML; a name
    // holding & or < shows literally.
    html += QStringLiteral("<table>"
                           "<tr><td style='padding-right:12px'><b>Log</b></td><td>%1</td></tr>"
                           "<tr><td style='padding-right:12px'><b>Relatórios gravados</b></td>"
                           "<td>%2</td></tr>"
                           "<tr><td style='padding-right:12px'><b>Perfis</b></td><td>%3</td></tr>"
                           "</table>")
                .arg(places.log.toHtmlEscaped(), places.recordings.toHtmlEscaped(),
                     places.profiles.toHtmlEscaped());
    html += QStringLiteral("<p>\"Gravar Log\" grava um arquivo por dia. \"Relatório para o "
                           "suporte…\" (menu Arquivo) junta num zip a identificação da unidade, "
                           "sua configuração, os últimos 15 minutos de tráfego e de relatórios e "
                           "as versões: é o que se envia quando algo não vai bem.</p>");
    return html;
}

HelpDialog::HelpDialog(const FilePlaces &places, QWidget *parent) : QDialog(parent)
{
    // Object names let findChild and style sheets reach the dialog and its text.
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Ajuda do Quorvel"));
    auto *browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("helpText"));
    // Links in the help are not followed by the browser itself.
    browser->setOpenLinks(false);
    browser->setHtml(text(places));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The box's Close button emits rejected, which closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *column = new QVBoxLayout(this);
    column->addWidget(browser);
    column->addWidget(buttons);
    // Only the starting size; the technician can resize the dialog afterwards.
    resize(640, 560);
}

QMessageBox *showAbout(QWidget *parent, const QString &logFolder)
{
    // qVersion() is the Qt library loaded at run time and QT_VERSION_STR the one the program was
    // built against, so a mismatch shows up here.
    const QString text =
        QStringLiteral("<b>Quorvel %1</b><br>Configura e monitora rastreadores GPS pela porta "
                       "serial.<br><br>Qt %2 (compilado com %3)<br>%4<br><br>Log: %5")
            .arg(versionText(), QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
                 QSysInfo::prettyProductName().toHtmlEscaped(), logFolder.toHtmlEscaped());
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Sobre o Quorvel"), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("about"));
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Qt deletes the box once it is closed, so the returned pointer must not be kept past that.
    // Because the box is not modal, show() returns at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

} // namespace quorvel
