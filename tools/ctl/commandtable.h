// quorvelctl's commands as one table: a row per command (its name, how the help writes it, the
// options and the argument it takes, what runs it). The help, the checks of a command line and
// the dispatch all read it, so that a command is added or changed in one place.
#pragma once

#include <QString>

#include <span>
#include <vector>

#include "ctl.h"

namespace quorvel::ctl {

struct Options;
class Printer;

// The options only some commands take. --timeout, --log, --quiet and --poll-ms go with every one.
enum class Opt
{
    Output,
    Count,
    Format,
    Ports,
    Units,
    Again,
    Check,
    Report,
    Ledger,
    Esn,
    Since,
    Result,
    Station,
};

// How many --port a command takes.
enum class PortUse
{
    None,
    One,
    Several,
};

struct CommandArgument
{
    const char *name = nullptr; // as the help writes it ("PERFIL"); none: the command takes none
    const char *description = nullptr;
    // The message when it is missing, after the command's name; none: it may be left out.
    const char *missing = nullptr;
};

struct CommandRow
{
    const char *name;
    const char *synopsis; // as the help writes the command line ("--port P read [-o ARQUIVO]")
    const char *summary;  // what it does, broken into lines where the full help breaks it
    PortUse port = PortUse::None;
    const char *noPortReason = ""; // said after "<command> não usa --port"
    std::vector<Opt> options{};
    CommandArgument argument{};
    // None only for help, which is answered while the command line is read.
    int (*run)(const Options &o, Printer &printer, const Environment &env) = nullptr;

    bool takes(Opt option) const;
};

std::span<const CommandRow> commandTable();
// The row of the command of this name, or none.
const CommandRow *findCommand(const QString &name);

} // namespace quorvel::ctl
