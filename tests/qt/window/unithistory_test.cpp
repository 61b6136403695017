// The window's writes in the ledger, and "Histórico da unidade…" showing them.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTableWidget>
#include <QTemporaryDir>

#include "qt/ledger/ledger.h"
#include "qt/profile/profileform.h"
#include "qt/window/unithistorydialog.h"
#include "qt/window/writeledger.h"
#include "windowfixture.h"

using quorvel::Form;
using quorvel::UnitHistoryDialog;
using quorvel::WriteLedger;
using quorvel::sim::SimTracker;

namespace {

// The setting names a ledger of this test's own and is put back after it.
class LedgerWindowTest : public WindowTest
{
protected:
    // Each test points the ledger setting at a SQLite file inside its own temporary directory, so
    // records from other tests stay out of it. TearDown removes the key again so the next test
    // starts without it.
    void SetUp() override
    {
        m_url = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("ledger.sqlite"));
        QSettings().setValue(WriteLedger::settingKey(), m_url);
    }
    void TearDown() override { QSettings().remove(WriteLedger::settingKey()); }

    // Reopens the ledger from the same URL on every call and reads its whole history with default
    // query arguments. An empty error text means the read succeeded. A failed read is reported but
    // still returns whatever rows were filled in. Tests poll this helper while a write is running.
    std::vector<quorvel::ledger::Record> records()
    {
        quorvel::ledger::Ledger ledger(*quorvel::ledger::parseLocation(m_url, nullptr));
        std::vector<quorvel::ledger::Record> out;
        EXPECT_EQ(ledger.history({}, out).text, "");
        return out;
    }
    // Finds the menu action by object name, checks its visible label, then triggers it. It looks
    // the dialog up among the window's children and waits until answered(), so the note and table
    // are filled before the caller reads them. If the action or the dialog is missing, it records
    // a failure and returns null.
    UnitHistoryDialog *openHistory()
    {
        auto *action = m_window->findChild<QAction *>(QStringLiteral("actionHistorico"));
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        EXPECT_EQ(action->text(), QStringLiteral("Histórico da unidade…"));
        action->trigger();
        auto *dialog = m_window->findChild<UnitHistoryDialog *>();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(waitUntil([dialog] { return dialog->answered(); }));
        }
        return dialog;
    }

    // Holds this test's ledger files and profile JSON, and is removed along with the fixture.
    QTemporaryDir m_dir;
    QString m_url;
};

TEST_F(LedgerWindowTest, WriteThatEndsIsRecordedAndTheUnitHistoryShowsIt)
{
    // The simulated unit reports model KV4820, ESN 861234567890123 and version 2.07, and the
    // record checked below must carry the same three values.
    startTracker(SimTracker("KV4820", "861234567890123", "2.07"));
    startWindow();
    // No unit yet: nothing to ask the ledger about.
    UnitHistoryDialog *none = openHistory();
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->note()->text().startsWith("Nenhuma unidade identificada"))
        << none->note()->text().toStdString();
    EXPECT_EQ(none->table()->rowCount(), 0);
    none->close();
    // Deleting this dialog ensures that the findChild lookup in the second openHistory call finds
    // the new dialog rather than this one.
    delete none;

    openPort();
    ASSERT_TRUE(waitForReadBack());
    // Choosing TIME_ZONE in small slot 3 and then pressing Configurar starts the write whose
    // outcome the ledger should record.
    choose("cmbSmall_3", "TIME_ZONE", [](const Form &f) { return f.cmbSmall(3).text(); });
    click("cmdConfigurar");
    // The record appears only after the write finishes, so the test polls the ledger file for up
    // to 40 seconds rather than reading it right after the click.
    ASSERT_TRUE(waitUntil([&] { return !records().empty(); }, std::chrono::seconds(40)));
    const std::vector<quorvel::ledger::Record> all = records();
    ASSERT_EQ(all.size(), 1u);
    const quorvel::ledger::Record &r = all.front();
    EXPECT_EQ(r.result, "ok") << r.message.toStdString();
    EXPECT_EQ(r.esn, "861234567890123");
    EXPECT_EQ(r.model, "KV4820");
    EXPECT_EQ(r.version, "2.07");
    EXPECT_EQ(r.step, "verificação");
    // The port is the pty path of the simulated unit and the station is the host name, so both are
    // compared against live values of the machine running the test.
    EXPECT_EQ(r.port, QString::fromStdString(m_tracker->devicePath()));
    EXPECT_EQ(r.station, QSysInfo::machineHostName());
    EXPECT_TRUE(r.profileName.isEmpty());
    // Only the length of the profile hash, 64 characters, is fixed here; its value isn't compared.
    EXPECT_EQ(r.profileHash.size(), 64);
    EXPECT_TRUE(r.differences.isEmpty());
    EXPECT_GT(r.seconds, 0);
    // The program version is checked only for shape: exactly two dots.
    EXPECT_EQ(r.programVersion.count('.'), 2);

    UnitHistoryDialog *dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    // Now that a unit is identified, the note names its ESN and the record count. Columns 1, 2 and
    // 8 show the record's result, step and the start of its message, and column 6 shows
    // "(janela)".
    EXPECT_EQ(dialog->note()->text(), "ESN 861234567890123: 1 registro.");
    ASSERT_EQ(dialog->table()->rowCount(), 1);
    EXPECT_EQ(dialog->table()->item(0, 1)->text(), "ok");
    EXPECT_EQ(dialog->table()->item(0, 2)->text(), "verificação");
    EXPECT_EQ(dialog->table()->item(0, 6)->text(), "(janela)");
    EXPECT_TRUE(dialog->table()->item(0, 8)->text().startsWith("configurado e verificado"));
}

// One write, made by the window and by quorvelctl on twin units: both record the outcome the
// session gave, word for word, whether the unit took it or refused it.
TEST_F(LedgerWindowTest, TheWindowAndQuorvelctlRecordTheSameOutcomeForTheSameWrite)
{
    // Each case holds the profile JSON written to disk, a setup applied to each fresh simulated
    // unit, and the result the window's record must carry.
    struct Case
    {
        const char *name;
        const char *profile;
        std::function<void(SimTracker &)> unit;
        const char *result;
    };
    const Case cases[] = {
        {"taken", R"({"report_map": "FFFF7F", "small": ["PWR_VOLT", "TIME_ZONE"]})",
         [](SimTracker &) {}, "ok"},
        {"refused", R"({"report_map": "FFFF7F"})",
         [](SimTracker &d) { d.setForcedRefusals({"1080"}); }, "refused"},
        // The unit refuses HDOP where it already holds it: the write goes on without it and
        // the read-back differs.
        {"differs", R"({"report_map": "FFFFFF", "small": ["BCK_VOLT"], "medium": ["HDOP", "GPS_ODOM"]})",
         [](SimTracker &d) { d.setSlotCode(SimTracker::SlotSize::Medium, 6, 22); }, "differs"},
    };
    // All cases share one fixture and one ledger setting, so the window's ledger grows case by
    // case. The value of before lets the wait below notice only this case's new record.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file name comes from the case name, so quorvelctl later reads the same profile the
        // window applied.
        const QString profileFile = m_dir.filePath(QStringLiteral("%1.json").arg(c.name));
        {
            QFile f(profileFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.profile);
        }
        const quorvel::profile::ProfileResult loaded = quorvel::profile::loadProfile(profileFile);
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
        // Each call builds a fresh twin unit, one for the window and one for quorvelctl, so
        // nothing left by the first write carries into the second.
        const auto unit = [&c] {
            SimTracker device("KV4820", "861234567890123", "2.07");
            c.unit(device);
            return device;
        };
        // The window's write.
        const std::size_t before = records().size();
        startTracker(unit());
        startWindow();
        openPort();
        ASSERT_TRUE(waitForReadBack());
        // The profile goes to the session through the host, not through widgets, and applyProfile
        // must return an empty string.
        m_host->post([p = loaded.profile](quorvel::Session &s) {
            EXPECT_EQ(quorvel::profile::applyProfile(s, p), "");
        });
        click("cmdConfigurar");
        ASSERT_TRUE(
            waitUntil([&] { return records().size() > before; }, std::chrono::seconds(40)));
        const quorvel::ledger::Record window = records().front();
        // The window and its session host are torn down before quorvelctl runs, which leaves the
        // tool as the only client of the new unit.
        m_window.reset();
        m_host.reset();

        // quorvelctl's, to a ledger of its own.
        startTracker(unit());
        const QString ctlLedger =
            QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("ctl-%1.sqlite").arg(c.name));
        QProcess ctl;
        // A --poll-ms of 200 matches the poll interval testSettings gives the window.
        ctl.start(QStringLiteral(QUORVELCTL_PATH),
                  QStringList{QStringLiteral("--port"), QString::fromStdString(m_tracker->devicePath()),
                   QStringLiteral("--poll-ms"), QStringLiteral("200"), QStringLiteral("--ledger"),
                   ctlLedger, QStringLiteral("apply"), profileFile});
        // The tool gets up to 60 seconds to finish. Its exit code isn't checked, only the record
        // it leaves, and its stderr is printed when the ledger doesn't hold exactly one record.
        ASSERT_TRUE(ctl.waitForFinished(60000));
        quorvel::ledger::Ledger ledger(*quorvel::ledger::parseLocation(ctlLedger, nullptr));
        std::vector<quorvel::ledger::Record> found;
        ASSERT_EQ(ledger.history({}, found).text, "");
        ASSERT_EQ(found.size(), 1u) << ctl.readAllStandardError().toStdString();
        const quorvel::ledger::Record &tool = found.front();

        // Joins result, step, message, ESN and every difference into one '|'-separated string. One
        // comparison then checks all of them, and a failure prints the whole outcome.
        const auto both = [](const quorvel::ledger::Record &r) {
            return (QStringList{r.result, r.step, r.message, r.esn} + r.differences)
                .join(QLatin1Char('|'))
                .toStdString();
        };
        EXPECT_EQ(window.result.toStdString(), c.result) << both(window);
        EXPECT_EQ(both(tool), both(window));
    }
}

} // namespace
