// quorvelctl's command line: what each command was asked to do, checked before any port is
// touched.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorvel::ctl {

struct Options
{
    QString command;
    QStringList arguments;
    QStringList ports;
    std::chrono::milliseconds timeout{60000};
    std::chrono::milliseconds poll{2000};
    QString logFolder;
    bool quiet = false;
    QString output;
    int count = 0; // 0: until stopped
    bool json = false;
};

// Fills the options, or returns the reason the command line is unusable ("" for --help, whose
// text is then in help).
std::optional<QString> parseOptions(const QStringList &arguments, Options &o, QString &help);

} // namespace quorvel::ctl
