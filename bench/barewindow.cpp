// bare_window: the toolkit's own floor for the start-up benchmark. A plain Qt Widgets main window
// with as many widgets of each kind as the quorvel window has, and nothing else: no session, no
// port, no timer.
//
//   bare_window [--kinds "QLabel=31,QLineEdit=57,..."] [--size WxH] [--census]
//
// --kinds takes the census that `responsiveness --census` prints for the real window; without it
// the numbers below are used. --size opens it at the real window's size, whose backing store (and
// painting) grows with its area; without it, at its own size. --census prints this window's own
// census and exits.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

#include "widgetcensus.h"

namespace {

// The quorvel window's census when this was written.
constexpr char DefaultKinds[] =
    "QCheckBox=26,QComboBox=36,QComboBox(editable)=1,QFrame=5,QLabel=25,QLineEdit=55,"
    "QPlainTextEdit=1,QProgressBar=1,QPushButton=5,QStatusBar=1,QToolButton=1,QWidget=4";

QWidget *make(const QString &kind, int n)
{
    if (kind == QLatin1String("QLabel"))
        return new QLabel(QStringLiteral("Rótulo %1").arg(n));
    if (kind == QLatin1String("QLineEdit")) {
        auto *edit = new QLineEdit;
        edit->setReadOnly(true);
        return edit;
    }
    if (kind == QLatin1String("QCheckBox"))
        return new QCheckBox(QStringLiteral("CAMPO_%1").arg(n));
    if (kind == QLatin1String("QComboBox") || kind == QLatin1String("QComboBox(editable)")) {
        auto *combo = new QComboBox;
        combo->setEditable(kind != QLatin1String("QComboBox"));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(9);
        return combo;
    }
    if (kind == QLatin1String("QPushButton"))
        return new QPushButton(QStringLiteral("Botão %1").arg(n));
    if (kind == QLatin1String("QToolButton")) {
        auto *button = new QToolButton;
        button->setText(QStringLiteral("Ferramenta"));
        return button;
    }
    if (kind == QLatin1String("QProgressBar")) {
        auto *bar = new QProgressBar;
        bar->hide(); // hidden until a write runs, as in the real window
        return bar;
    }
    if (kind == QLatin1String("QPlainTextEdit")) {
        auto *view = new QPlainTextEdit;
        view->setReadOnly(true);
        view->hide(); // the traffic view starts folded away
        return view;
    }
    if (kind == QLatin1String("QFrame")) {
        auto *frame = new QFrame;
        frame->setFrameShape(QFrame::StyledPanel);
        return frame;
    }
    auto *plain = new QWidget;
    plain->setMinimumSize(14, 14);
    return plain;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bare_window"));

    QString kindsText = QString::fromLatin1(DefaultKinds);
    bool census = false;
    QSize size;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--kinds") && i + 1 < args.size())
            kindsText = args[++i];
        else if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
            if (size.isEmpty()) {
                std::fprintf(stderr, "bare_window: bad --size\n");
                return 2;
            }
        } else if (args[i] == QLatin1String("--census"))
            census = true;
        else {
            std::fprintf(stderr, "usage: bare_window [--kinds LIST] [--size WxH] [--census]\n");
            return 2;
        }
    }
    QMap<QString, int> kinds = widgetcensus::parse(kindsText);
    if (kinds.isEmpty()) {
        std::fprintf(stderr, "bare_window: bad --kinds\n");
        return 2;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare_window"));
    auto *central = new QWidget;
    auto *grid = new QGridLayout(central);
    grid->setVerticalSpacing(4);
    // The central widget and the status bar are widgets of the census too.
    kinds[QStringLiteral("QWidget")] = std::max(0, kinds.value(QStringLiteral("QWidget")) - 1);
    const bool statusBar = kinds.value(QStringLiteral("QStatusBar")) > 0;
    kinds.remove(QStringLiteral("QStatusBar"));

    constexpr int Columns = 10;
    int cell = 0;
    for (auto it = kinds.begin(); it != kinds.end(); ++it) {
        for (int n = 1; n <= it.value(); ++n, ++cell)
            grid->addWidget(make(it.key(), n), cell / Columns, cell % Columns);
    }
    window.setCentralWidget(central);
    if (statusBar)
        window.statusBar();

    if (census) {
        std::printf("%s\nall=%d\n",
                    qPrintable(widgetcensus::format(widgetcensus::explicitKinds(&window))),
                    widgetcensus::allWidgets(&window));
        return 0;
    }
    if (size.isEmpty())
        size = QSize(std::max(window.sizeHint().width(), 1120), window.sizeHint().height());
    window.resize(size);
    window.show();
    return QApplication::exec();
}
