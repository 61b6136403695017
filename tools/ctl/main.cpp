// quorvelctl: see ctl.h. Only the streams and the terminal test live here.
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

#include "ctl.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvelctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    quorvel::ctl::Environment environment;
    environment.errIsTerminal = isatty(STDERR_FILENO) == 1;
    return quorvel::ctl::runCtl(QCoreApplication::arguments().mid(1), out, err, environment);
}
