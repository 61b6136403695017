#include "ctl.h"

#include "apply.h"
#include "commands.h"
#include "history.h"
#include "options.h"
#include "output.h"
#include "serial/printable.h"
#include "station.h"

namespace quorvel::ctl {

int runCtl(const QStringList &arguments, QTextStream &out, QTextStream &err,
           const Environment &environment)
{
    Options o;
    QString help;
    if (const auto problem = parseOptions(arguments, o, help)) {
        if (problem->isEmpty()) {
            out << help;
            out.flush();
            return ExitDone;
        }
        err << "quorvelctl: " << QString::fromStdString(escapeControls(problem->toStdString()))
            << "\n"
            << "Use quorvelctl --help para ver os comandos.\n";
        err.flush();
        return ExitUsage;
    }
    Printer printer(out, err, o.quiet, environment.errIsTerminal);
    if (o.command == QLatin1String("ports"))
        return listPorts(o, printer, environment);
    if (o.command == QLatin1String("identify"))
        return identify(o, printer);
    if (o.command == QLatin1String("read"))
        return read(o, printer);
    if (o.command == QLatin1String("apply"))
        return apply(o, printer);
    if (o.command == QLatin1String("monitor"))
        return monitor(o, printer);
    if (o.command == QLatin1String("history"))
        return history(o, printer);
    if (o.command == QLatin1String("provision"))
        return provision(o, printer, environment);
    return reboot(o, printer);
}

} // namespace quorvel::ctl
