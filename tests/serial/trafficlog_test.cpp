/*
 * Tests TrafficLog and the session's use of it. A log appends each line with CR LF to a file per
 * day, named from the date passed in, in the first of its folders it can use. write reports
 * failure, and lastError gives the reason. The session tests drive a Harness with log folders set
 * and check what reaches the file and that a failing log is noted once while the dialogue goes on.
 * They also check that a day file planted as a link, FIFO, folder, hard link or device node is
 * refused without touching what it points to.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "harness.h"
#include "serial/trafficlog.h"

using namespace quorvel;
using namespace quorvel::testing;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes, so the CR LF endings are compared exactly as written.
std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir
{
    TempDir()
    {
        // The random seed and the test name keep runs and tests apart; anything left from an
        // earlier run is removed first.
        path = fs::temp_directory_path() /
               ("quorvel-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

} // namespace

TEST(TrafficLog, DailyFileWithCrLfLines)
{
    TempDir dir;
    TrafficLog log({dir.path / "Logs"});
    // The two lines are a second apart across midnight. The date passed with each line picks the
    // file, so they land in two files.
    ASSERT_TRUE(log.write({2024, 1, 31, 23, 59, 59, 0}, "23:59:59 > AT^CMD;;03;03"));
    ASSERT_TRUE(log.write({2024, 2, 1, 0, 0, 1, 0}, "00:00:01 < RES;1;03;03"));
    EXPECT_EQ(slurp(dir.path / "Logs" / "quorvel_20240131.txt"), "23:59:59 > AT^CMD;;03;03\r\n");
    EXPECT_EQ(slurp(dir.path / "Logs" / "quorvel_20240201.txt"), "00:00:01 < RES;1;03;03\r\n");
}

TEST(TrafficLog, FallsBackToTheNextFolderAndReportsWhenNoneTakesIt)
{
    TempDir dir;
    // The temporary stream writes and closes at the end of the statement. The regular file
    // 'blocker' then makes any folder below it impossible to create.
    std::ofstream(dir.path / "blocker") << "a file where a folder should be";
    TrafficLog log({dir.path / "blocker" / "Logs", dir.path / "user" / "Logs"});
    ASSERT_TRUE(log.write({2024, 1, 31, 10, 0, 0, 0}, "x"));
    // The first folder failed, so the second took the line.
    EXPECT_EQ(log.folderInUse(), dir.path / "user" / "Logs");

    TrafficLog none({dir.path / "blocker" / "Logs"});
    // With no folder left, the write fails.
    EXPECT_FALSE(none.write({2024, 1, 31, 10, 0, 0, 0}, "lost"));
}

TEST(TrafficLog, SessionLogsCommandsAndLinesButNeverThePoll)
{
    TempDir dir;
    SessionSettings settings = Harness::defaultSettings();
    settings.logFolders = {dir.path / "Logs"};
    Harness h(settings);
    h.openPort();
    h.session.setLogValue(1);
    h.advance(Millis(2000));                   // "AT^$PSTRdy"
    h.receiveLine("$PST;Rdy");                 // → "AT^$PSTVer;2739"
    h.session.SendCommand("AT^CMD;;03;01\r\n"); // the poll is never logged
    h.session.setLogValue(2);                  // grey does not log
    h.session.SendCommand("AT^CMD;;03;03");
    // The harness clock reads 10:00:02 after the two-second advance; only the identification
    // exchange made at log value 1 is in the file.
    EXPECT_EQ(slurp(dir.path / "Logs" / "quorvel_20240131.txt"),
              "10:00:02 > AT^$PSTRdy\r\n"
              "10:00:02 < $PST;Rdy\r\n"
              "10:00:02 > AT^$PSTVer;2739\r\n");
}

TEST(TrafficLog, UnwritableFolderIsShownOnceAndTheDialogueGoesOn)
{
    TempDir dir;
    std::ofstream(dir.path / "blocker") << "x";
    SessionSettings settings = Harness::defaultSettings();
    settings.logFolders = {dir.path / "blocker" / "Logs"};
    Harness h(settings);
    h.openPort();
    h.session.setLogValue(1);
    h.tick();
    h.receiveLine("$PST;Rdy");
    EXPECT_NE(h.session.form().logNote.find("Não foi possível gravar o log"), std::string::npos);
    // A single note is recorded, although each line of the exchange failed to log.
    int notes = 0;
    for (const auto &e : h.observer.entries)
        notes += e.direction == TrafficDirection::Note;
    EXPECT_EQ(notes, 1);
    // The identification still goes on to its second command.
    EXPECT_EQ(h.sent(), (std::vector<std::string>{"AT^$PSTRdy", "AT^$PSTVer;2739"}));
}

TEST(TrafficLog, ControlCharactersFromTheLineAreWrittenVisibly)
{
    TempDir dir;
    TrafficLog log({dir.path});
    // Only the control bytes are escaped; the rest of the line, '=1+1' included, is written as
    // received.
    ASSERT_TRUE(log.write({2024, 1, 31, 10, 0, 0, 0}, "10:00:00 < RES;\x1b]0;owned\x07;=1+1"));
    EXPECT_EQ(slurp(dir.path / "quorvel_20240131.txt"),
              "10:00:00 < RES;\\x1b]0;owned\\x07;=1+1\r\n");
}

#ifndef _WIN32 // FIFOs and device nodes: POSIX only
// A day's file planted as something else must never lead the log elsewhere: each is refused,
// whatever it points to is left as it was, and the reason says what was found.
TEST(TrafficLog, DayFileThatIsNoRegularFileOfItsOwnIsRefused)
{
    struct Case
    {
        const char *name;
        std::function<void(const fs::path &dayFile, const fs::path &victim)> plant;
        const char *reason;
    };
    // Each case plants the day file before the log is made; the two symbolic links differ only in
    // whether their target exists.
    const Case cases[] = {
        {"link to a file", [](const fs::path &f, const fs::path &v) { fs::create_symlink(v, f); },
         "link simbólico"},
        {"link to nothing",
         [](const fs::path &f, const fs::path &v) { fs::create_symlink(v.string() + ".new", f); },
         "link simbólico"},
        {"FIFO",
         [](const fs::path &f, const fs::path &) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "não é um arquivo comum"},
        {"folder", [](const fs::path &f, const fs::path &) { fs::create_directory(f); },
         "não é um arquivo comum"},
        {"hard link", [](const fs::path &f, const fs::path &v) { fs::create_hard_link(v, f); },
         "outro nome"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path victim = dir.path / "victim";
        std::ofstream(victim) << "kept\n";
        fs::create_directories(dir.path / "Logs");
        const fs::path dayFile = dir.path / "Logs" / "quorvel_20240131.txt";
        c.plant(dayFile, victim);
        TrafficLog log({dir.path / "Logs"});
        EXPECT_FALSE(log.write({2024, 1, 31, 10, 0, 0, 0}, "10:00:00 < from the unit"));
        EXPECT_NE(log.lastError().find(c.reason), std::string::npos) << log.lastError();
        // The victim keeps its content, and the dangling link's target was not created by the
        // write.
        EXPECT_EQ(slurp(victim), "kept\n");
        EXPECT_FALSE(fs::exists(victim.string() + ".new"));
    }
}

TEST(TrafficLog, DayFileThatIsADeviceNodeIsRefusedUnopened)
{
    // mknod of a character device fails without root, so the test is skipped then.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    TempDir dir;
    const fs::path dayFile = dir.path / "quorvel_20240131.txt";
    // The numbers of /dev/null, made in the test's own folder.
    ASSERT_EQ(::mknod(dayFile.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    TrafficLog log({dir.path});
    EXPECT_FALSE(log.write({2024, 1, 31, 10, 0, 0, 0}, "x"));
    EXPECT_NE(log.lastError().find("não é um arquivo comum"), std::string::npos);
}

TEST(TrafficLog, PlantedLinkIsShownOnceWithItsReason)
{
    TempDir dir;
    const fs::path victim = dir.path / "victim";
    std::ofstream(victim) << "kept\n";
    fs::create_directories(dir.path / "Logs");
    // The same planted link as above, reached through the session this time.
    fs::create_symlink(victim, dir.path / "Logs" / "quorvel_20240131.txt");
    SessionSettings settings = Harness::defaultSettings();
    settings.logFolders = {dir.path / "Logs"};
    Harness h(settings);
    h.openPort();
    h.session.setLogValue(1);
    h.tick();
    h.receiveLine("$PST;Rdy");
    EXPECT_NE(h.session.form().logNote.find("link simbólico"), std::string::npos)
        << h.session.form().logNote;
    int notes = 0;
    for (const auto &e : h.observer.entries)
        notes += e.direction == TrafficDirection::Note;
    // One note carrying the reason, and the file behind the link still holds only its own text.
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(slurp(victim), "kept\n");
}
#endif
