// A throwaway PostgreSQL server for the tests of a shared ledger: a cluster made by initdb in a
// folder of the build tree, listening on a Unix socket in that folder only (no TCP), with trust
// for every local user; stopped and removed at the end. The server refuses to run as root: a test
// run as root runs it as the unprivileged user nobody. Where initdb cannot be found or run,
// unavailable() says why, for GTEST_SKIP.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <string>

#if defined(__linux__)
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvel::testing {

class PgServer
{
public:
    // folder: where the cluster is made (a new folder of its own inside it).
    explicit PgServer(const QString &folder)
    {
#if defined(__linux__)
        m_bin = findBin();
        if (m_bin.isEmpty()) {
            m_unavailable = "no initdb (install the postgresql package)";
            return;
        }
        QDir().mkpath(folder);
        QByteArray templ = QFile::encodeName(folder + QStringLiteral("/pg-XXXXXX"));
        if (!::mkdtemp(templ.data())) {
            m_unavailable = "no folder for the cluster";
            return;
        }
        m_root = QFile::decodeName(templ);
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(templ.constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                m_unavailable = "cannot give the cluster's folder to nobody";
                return;
            }
            m_asUser = QStringLiteral("nobody");
        }
        const auto [status, output] =
            run(m_bin + QStringLiteral("/initdb"),
                {"-D", data(), "-U", user(), "--auth=trust", "-E", "UTF8", "--no-sync",
                 "--no-instructions"});
        if (status != 0) {
            m_unavailable = "initdb failed: " + output;
            return;
        }
        if (!start()) {
            m_unavailable = "the server did not start: " + m_lastOutput;
            return;
        }
#else
        (void)folder;
        m_unavailable = "a throwaway server is made only on Linux";
#endif
    }
    ~PgServer()
    {
        stop();
        if (!m_root.isEmpty())
            QDir(m_root).removeRecursively();
    }
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    const std::string &unavailable() const { return m_unavailable; }

    QString user() const { return QStringLiteral("quorvel"); }
    QString socketFolder() const { return m_root; }
    // The ledger's URL: the socket folder as the host, percent-encoded.
    QString url() const
    {
        return QStringLiteral("postgresql://%1@%2/postgres")
            .arg(user(), QString::fromLatin1(QUrl::toPercentEncoding(m_root)));
    }

    bool start()
    {
        const auto [status, output] =
            run(m_bin + QStringLiteral("/pg_ctl"),
                {"-D", data(), "-w", "-t", "30", "-l", m_root + QStringLiteral("/server.log"),
                 "-o", QStringLiteral("-c listen_addresses= -k %1 -c fsync=off").arg(m_root),
                 "start"});
        m_lastOutput = output;
        m_running = status == 0;
        return m_running;
    }
    bool stop()
    {
        if (!m_running)
            return true;
        const auto [status, output] =
            run(m_bin + QStringLiteral("/pg_ctl"), {"-D", data(), "-w", "-m", "fast", "stop"});
        m_lastOutput = output;
        m_running = status != 0;
        return status == 0;
    }

private:
    QString data() const { return m_root + QStringLiteral("/data"); }

    static QString findBin()
    {
        const QString inPath = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        if (!inPath.isEmpty())
            return QFileInfo(QFileInfo(inPath).canonicalFilePath()).path();
        // Debian keeps the server's programs out of PATH, one folder per major version.
        QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : versions) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
            if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
                return bin;
        }
        return QString();
    }

    std::pair<int, std::string> run(const QString &program, const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The cluster's folder is nobody's; the server is started from where nobody may be.
        p.setWorkingDirectory(m_root);
        if (m_asUser.isEmpty())
            p.start(program, arguments);
        else
            p.start(QStringLiteral("runuser"),
                    QStringList{"-u", m_asUser, "--", program} + arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-1, "timed out"};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAll().toStdString()};
    }

    QString m_bin;
    QString m_root;
    QString m_asUser;
    std::string m_unavailable;
    std::string m_lastOutput;
    bool m_running = false;
};

} // namespace quorvel::testing
