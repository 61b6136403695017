/*
 * Parses the command line, answers help or a usage error itself, and otherwise hands the parsed
 * options to the table row of the command.
 */
#include "ctl.h"

#include "commandtable.h"
#include "options.h"
#include "output.h"
#include "serial/printable.h"

namespace quorvel::ctl {

int runCtl(const QStringList &arguments, QTextStream &out, QTextStream &err,
           const Environment &environment)
{
    Options o;
    QString help;
    // An empty problem means help was asked for: its text goes to out with exit 0. Any other
    // problem is a usage error, exit 2.
    if (const auto problem = parseOptions(arguments, o, help)) {
        if (problem->isEmpty()) {
            out << help;
            out.flush();
            return ExitDone;
        }
        // escapeControls neutralizes control characters in the message, which may echo the user's
        // own arguments.
        err << "quorvelctl: " << QString::fromStdString(escapeControls(problem->toStdString()))
            << "\n"
            << "Use quorvelctl --help para ver os comandos.\n";
        err.flush();
        return ExitUsage;
    }
    Printer printer(out, err, o.quiet, environment.errIsTerminal);
    // parseOptions accepts only a command of the table, and answers help itself.
    return findCommand(o.command)->run(o, printer, environment);
}

} // namespace quorvel::ctl
