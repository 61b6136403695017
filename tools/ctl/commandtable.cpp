/*
 * Holds every quorvelctl command as one static table, built on the first call of rows();
 * commandTable hands out all rows and findCommand picks one by name. Each row leaves out what it
 * does not use: by its member initializers, an omitted port is PortUse::None, options is empty and
 * the argument is none. The help row has no run function.
 */
#include "commandtable.h"

#include <algorithm>

#include "apply.h"
#include "commands.h"
#include "diff.h"
#include "history.h"
#include "station.h"

namespace quorvel::ctl {

namespace {

// Shared by apply, diff and provision; its missing message makes the argument required.
const CommandArgument Profile{"PERFIL", "o arquivo do perfil (JSON)",
                              "precisa do arquivo do perfil"};

const std::vector<CommandRow> &rows()
{
    // A function-local static is initialized once, and that initialization is thread-safe; the
    // table then lives to the end of the program, so the pointers findCommand returns stay valid.
    static const std::vector<CommandRow> table{
        {.name = "ports",
         .synopsis = "ports",
         .summary = "lista as portas seriais do sistema",
         .run = [](const Options &o, Printer &p,
                   const Environment &env) { return listPorts(o, p, env); }},
        {.name = "identify",
         .synopsis = "--port P identify",
         .summary = "modelo, ESN e versão, um por linha",
         .port = PortUse::One,
         .run = [](const Options &o, Printer &p, const Environment &) { return identify(o, p); }},
        {.name = "read",
         .synopsis = "--port P read [-o ARQUIVO]",
         .summary = "identifica, relê e imprime o perfil (JSON)",
         .port = PortUse::One,
         .options = {Opt::Output},
         .run = [](const Options &o, Printer &p, const Environment &) { return read(o, p); }},
        {.name = "apply",
         .synopsis = "--port P [--port Q ...] apply PERFIL",
         .summary = "grava o perfil e confere pela releitura; várias\n"
                    "portas são configuradas ao mesmo tempo",
         .port = PortUse::Several,
         .options = {Opt::Report, Opt::Ledger},
         .argument = Profile,
         .run = [](const Options &o, Printer &p, const Environment &) { return apply(o, p); }},
        {.name = "diff",
         .synopsis = "--port P [--port Q ...] diff PERFIL [--format text|json]",
         .summary = "o que apply PERFIL mudaria na unidade, uma mudança\n"
                    "por linha; nada é gravado (saída 0 igual, 1 diferente)",
         .port = PortUse::Several,
         .options = {Opt::Format},
         .argument = Profile,
         .run = [](const Options &o, Printer &p, const Environment &) { return diff(o, p); }},
        {.name = "monitor",
         .synopsis = "--port P monitor [--count N] [--format csv|json|text-csv]",
         .summary = "um relatório de status decodificado por linha",
         .port = PortUse::One,
         .options = {Opt::Count, Opt::Format},
         .run = [](const Options &o, Printer &p, const Environment &) { return monitor(o, p); }},
        {.name = "reboot",
         .synopsis = "--port P reboot",
         .summary = "reinicia a unidade e imprime o seu ESN",
         .port = PortUse::One,
         .run = [](const Options &o, Printer &p, const Environment &) { return reboot(o, p); }},
        {.name = "provision",
         .synopsis =
             "provision PERFIL [--ports PADRÃO]... [--units N] [--report ARQUIVO] [--again] "
             "[--check]",
         .summary = "estação de lotes: configura e confere cada unidade\n"
                    "ligada a uma porta que o PADRÃO (ex. '/dev/ttyUSB*')\n"
                    "alcança, sem --ports os adaptadores USB do sistema;\n"
                    "com --check só confere e registra, nada gravado",
         .noPortReason = ": as portas vêm de --ports",
         .options = {Opt::Ports, Opt::Units, Opt::Again, Opt::Check, Opt::Report, Opt::Ledger},
         .argument = Profile,
         .run = [](const Options &o, Printer &p,
                   const Environment &env) { return provision(o, p, env); }},
        {.name = "history",
         .synopsis =
             "history [--esn E] [--since DATA] [--result R] [--station S] [--format text|csv|json]",
         .summary = "os registros do histórico, do mais novo ao mais antigo",
         .options = {Opt::Format, Opt::Ledger, Opt::Esn, Opt::Since, Opt::Result, Opt::Station},
         .run = [](const Options &o, Printer &p, const Environment &) { return history(o, p); }},
        {.name = "help",
         .synopsis = "help [COMANDO]",
         .summary = "esta ajuda; com um comando, só a dele (ou COMANDO --help)",
         .argument = {"COMANDO", "o comando cuja ajuda mostrar", nullptr}},
    };
    return table;
}

} // namespace

// A linear search over the row's own option list; an option absent from it is rejected for this
// command.
bool CommandRow::takes(Opt option) const
{
    return std::find(options.begin(), options.end(), option) != options.end();
}

std::span<const CommandRow> commandTable()
{
    return rows();
}

// Compares the whole name, case-sensitively, and returns the first matching row, or nullptr for a
// name the table does not hold.
const CommandRow *findCommand(const QString &name)
{
    for (const CommandRow &row : rows())
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

} // namespace quorvel::ctl
