/*
 * Tests that Recording writes report rows to a CSV file and refuses what it cannot safely write
 * to. Opening replaces any earlier file, and each write returns an empty string on success or a
 * reason otherwise. When the set of columns changes, a new header line comes before the next row.
 * Opening rejects FIFOs, devices, folders, dangling links and missing folders with a message, but
 * writes through a link to a regular file. A full disk ends the recording, and the rows written
 * before it stay whole.
 */
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fulldisk.h"
#include "qt/report/recording.h"

using namespace quorvel::report;

namespace {

// Each pair becomes a numeric, decoded cell; a nullopt number is written as an empty CSV cell.
quorvel::ReportValues cells(std::vector<std::pair<const char *, std::optional<double>>> values)
{
    quorvel::ReportValues out;
    for (const auto &[key, number] : values) {
        quorvel::ReportValue value;
        value.key = key;
        value.numeric = true;
        value.decoded = true;
        value.number = number;
        out.values.push_back(value);
    }
    return out;
}

// A file that cannot be opened gives a marker text, so the expectation fails and shows it instead
// of comparing empty contents.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST(Recording, EveryRowIsInTheFileAsSoonAsItIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("relatorio.csv");
    // The earlier text lets the test show that open replaces the file rather than appending to it.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older recording that is replaced\n");
    old.close();

    Recording file;
    ASSERT_EQ(file.open(path), QString());
    ASSERT_EQ(file.write("10:00:00.001", cells({{"SPD", 43.9}, {"OBD_0C_rpm", 1726.25}})), "");
    // Checked while the file is still open, so the row must already be on disk.
    EXPECT_EQ(contents(path), "received_at,SPD,OBD_0C_rpm\n10:00:00.001,43.9,1726.25\n");
    ASSERT_EQ(file.write("10:00:01.002", cells({{"SPD", 44}, {"OBD_0C_rpm", std::nullopt}})), "");
    // Other columns after a configuration change: their names come first.
    ASSERT_EQ(file.write("10:00:02.003", cells({{"SPD", 45}})), "");
    // The missing RPM gives "44," with an empty last cell, and the row with only SPD gets its own
    // header line first.
    EXPECT_EQ(contents(path), "received_at,SPD,OBD_0C_rpm\n10:00:00.001,43.9,1726.25\n"
                              "10:00:01.002,44,\nreceived_at,SPD\n10:00:02.003,45\n");
    EXPECT_EQ(file.rows(), 3);
    file.close();
    EXPECT_FALSE(file.isOpen());
    // After close, write returns a non-empty reason instead of writing.
    EXPECT_NE(file.write("10:00:03", cells({{"SPD", 1}})), "");
}

#ifndef _WIN32
TEST(Recording, OnlyARegularFileOrALinkToOneIsWritten)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    // No process reads this FIFO, so an open that blocked would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = dir.filePath("dangling");
    ASSERT_TRUE(QFile::link(dir.filePath("nothing"), dangling));
    const QString toDevice = dir.filePath("null");
    ASSERT_TRUE(QFile::link("/dev/null", toDevice));

    struct Case
    {
        QString path;
        const char *reason;
    };
    // Each reason is a fragment that open's message must contain; a failed open must leave the
    // recording closed.
    for (const Case &c :
         {Case{fifo, "FIFO"}, Case{"/dev/null", "dispositivo"}, Case{dir.path(), "pasta"},
          Case{dangling, "não existe"}, Case{toDevice, "dispositivo"},
          Case{dir.filePath("no/such.csv"), "pasta"}}) {
        Recording file;
        const QString why = file.open(c.path); // a FIFO without a reader must not block
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason)))
            << c.path.toStdString() << ": " << why.toStdString();
        EXPECT_FALSE(file.isOpen());
    }

    // A link to a regular file: the file is written, the link stays a link.
    const QString target = dir.filePath("target.csv");
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = dir.filePath("link.csv");
    ASSERT_TRUE(QFile::link(target, link));
    Recording file;
    ASSERT_EQ(file.open(link), QString());
    ASSERT_EQ(file.write("t", cells({{"SPD", 1}})), "");
    // Writing through the link keeps it a symlink, and the row lands in the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "received_at,SPD\nt,1\n");
}
#endif

// A disk that fills up stops the recording with the reason; the rows written before stay.
TEST(Recording, AFullDiskStopsTheRecordingAndSaysWhy)
{
    quorvel::testing::FullDisk disk;
    // FullDisk says why it cannot make a full disk here, and the test is skipped.
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const QString path = QString::fromStdString(disk.path("relatorio.csv"));
    Recording file;
    ASSERT_EQ(file.open(path), QString());
    ASSERT_EQ(file.write("10:00:00.001", cells({{"SPD", 43.9}})), "");
    ASSERT_TRUE(disk.fill());
    QString why;
    // The file's last page may take a few rows more; the disk is full long before 1000.
    for (int i = 0; i < 1000 && why.isEmpty(); ++i)
        why = file.write("10:00:01.002", cells({{"SPD", 44}}));
    EXPECT_NE(why.indexOf("não foi possível gravar"), -1) << why.toStdString();
    EXPECT_FALSE(file.isOpen()) << "a recording that lost a row goes on no further";
    // The rows written before the disk filled are still at the start of the file.
    EXPECT_TRUE(contents(path).startsWith("received_at,SPD\n10:00:00.001,43.9\n"));
    EXPECT_TRUE(contents(path).endsWith("\n")) << "no row is left torn";
}

} // namespace
