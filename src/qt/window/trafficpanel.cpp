#include "qt/window/trafficpanel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include "qt/files/safefile.h"
#include "qt/window/filechooser.h"
#include "qt/window/hexview.h"
#include "qt/window/trafficview.h"
#include "qt/window/unitview.h"

namespace quorvel {

TrafficPanel::TrafficPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trafficPanel"));
    m_text = new TrafficView(this);
    m_hex = new HexView(this);
    // The find and save row takes two of the five lines the view alone would keep, so that the
    // panel asks no more height of a small screen than the view did.
    const int lines = m_text->fontMetrics().lineSpacing() * 3;
    m_text->setMinimumHeight(lines);
    m_hex->setMinimumHeight(lines);
    m_lastUsed = m_text;
    for (QPlainTextEdit *view :
         {static_cast<QPlainTextEdit *>(m_text), static_cast<QPlainTextEdit *>(m_hex)})
        connect(view, &QPlainTextEdit::cursorPositionChanged, this,
                [this, view] { m_lastUsed = view; });

    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("trafficFind"));
    m_find->setPlaceholderText(QStringLiteral("Localizar (Ctrl+F; Enter: próxima)"));
    m_findNote = new QLabel(this);
    m_findNote->setObjectName(QStringLiteral("trafficFindNote"));
    auto *next = new QPushButton(QStringLiteral("Próxima"), this);
    next->setObjectName(QStringLiteral("trafficFindNext"));
    auto *previous = new QPushButton(QStringLiteral("Anterior"), this);
    previous->setObjectName(QStringLiteral("trafficFindPrevious"));
    auto *copy = new QPushButton(QStringLiteral("Copiar linhas"), this);
    copy->setObjectName(QStringLiteral("trafficCopy"));
    copy->setToolTip(QStringLiteral("Copia as linhas selecionadas, inteiras (Ctrl+Shift+C)"));
    auto *save = new QPushButton(QStringLiteral("Salvar…"), this);
    save->setObjectName(QStringLiteral("trafficSave"));
    save->setToolTip(QStringLiteral("Salva o tráfego mostrado num arquivo"));

    const auto findNext = [this](bool backwards) {
        m_findNote->setText(m_find->text().isEmpty() || find(m_find->text(), backwards)
                                ? QString()
                                : QStringLiteral("não encontrado"));
    };
    connect(m_find, &QLineEdit::returnPressed, this, [findNext] { findNext(false); });
    connect(next, &QPushButton::clicked, this, [findNext] { findNext(false); });
    connect(previous, &QPushButton::clicked, this, [findNext] { findNext(true); });
    connect(copy, &QPushButton::clicked, this, &TrafficPanel::copySelectedLines);
    connect(save, &QPushButton::clicked, this, &TrafficPanel::askSave);
    // Ctrl+F and Ctrl+Shift+C are the window's (its menu's), so that they work from anywhere in it.

    auto *tools = new QHBoxLayout;
    tools->addWidget(m_find, 1);
    tools->addWidget(next);
    tools->addWidget(previous);
    tools->addWidget(m_findNote);
    tools->addSpacing(12);
    tools->addWidget(copy);
    tools->addWidget(save);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_text);
    split->addWidget(m_hex);
    split->setChildrenCollapsible(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(tools);
    column->addWidget(split, 1);
}

void TrafficPanel::focusFind()
{
    m_find->setFocus(Qt::ShortcutFocusReason);
    m_find->selectAll();
}

QPlainTextEdit *TrafficPanel::lastUsed() const
{
    return m_lastUsed;
}

bool TrafficPanel::find(const QString &text, bool backwards)
{
    QPlainTextEdit *view = lastUsed();
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (view->find(text, flags))
        return true;
    // Round from the other end.
    QTextCursor cursor = view->textCursor();
    const QTextCursor saved = cursor;
    cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    view->setTextCursor(cursor);
    if (view->find(text, flags))
        return true;
    view->setTextCursor(saved);
    return false;
}

QString TrafficPanel::copySelectedLines()
{
    QPlainTextEdit *view = lastUsed();
    const QTextCursor cursor = view->textCursor();
    QTextBlock block = view->document()->findBlock(cursor.selectionStart());
    const QTextBlock last = view->document()->findBlock(cursor.selectionEnd());
    QStringList lines;
    for (; block.isValid(); block = block.next()) {
        lines << block.text();
        if (block == last)
            break;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    QApplication::clipboard()->setText(text);
    return text;
}

void TrafficPanel::setUnit(const QString &model, const QString &esn)
{
    m_model = model;
    m_esn = esn;
}

QString TrafficPanel::saveTo(const QString &path, bool hex)
{
    LineLog *view = hex ? static_cast<LineLog *>(m_hex) : m_text;
    view->catchUp();
    // A file sent on says which unit it came from, as the plots' exports do.
    QString header;
    if (!m_esn.isEmpty())
        header = QStringLiteral("# %1ESN %2\n")
                     .arg(m_model.isEmpty() ? QString() : m_model + QLatin1Char(' '), m_esn);
    return safefile::replaceWith(path,
                                 (header + view->toPlainText() + QLatin1Char('\n')).toUtf8());
}

void TrafficPanel::askSave()
{
    const QString textFilter = QStringLiteral("Linhas de texto (*.txt)");
    const QString hexFilter = QStringLiteral("Bytes em hexadecimal (*.txt)");
    QString chosen = m_lastUsed == m_hex ? hexFilter : textFilter;
    const QString path = filechooser::askSave(
        this, {QStringLiteral("Salvar tráfego"), QStringLiteral("trafego/pasta"),
               UnitView::fileName(m_model, m_esn, QStringLiteral("trafego"), QStringLiteral("txt")),
               textFilter + QStringLiteral(";;") + hexFilter, QStringLiteral("txt"), &chosen});
    if (path.isEmpty())
        return;
    if (const QString error = saveTo(path, chosen == hexFilter); !error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Salvar tráfego"), error);
}

} // namespace quorvel
