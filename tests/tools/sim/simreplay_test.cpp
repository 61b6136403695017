/*
 * Builds zip archives by hand in memory, writes them to a temporary directory and checks that
 * readZip, replayUnit and replayTracker turn a support archive into a simulated unit. deflatedZip
 * lays out each local header, the central directory and the end record itself, so tests can spoil
 * chosen bytes and check the refusal reason. The replay tests check the identity and slot codes
 * taken from the identification text, the pace at which recorded reports are played, and the list
 * of items the simulator had to supply.
 */
#include "simreplay.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QTemporaryDir>

#include <fstream>

using quorvel::sim::SimTracker;

namespace {

// Little-endian; past the value's four bytes, zeros (a run of zero fields written at once).
void put(std::string &out, std::uint32_t value, int bytes)
{
    // Writes the low byte first and then shifts; past four bytes the value is zero, so put(out, 0,
    // 10) emits ten zero bytes.
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

// A zip as an archiver that compresses writes it (deflated entries); `damage` spoils the first
// entry's data after its CRC was taken.
std::string deflatedZip(const std::vector<std::pair<std::string, std::string>> &files,
                        bool damage = false)
{
    std::string out, directory;
    for (const auto &[name, data] : files) {
        // compressBound plus slack lets one deflate call with Z_FINISH end the stream; the buffer
        // is then trimmed to total_out.
        std::string packed(compressBound(static_cast<uLong>(data.size())) + 16, '\0');
        z_stream z{};
        // Negative window bits give a raw deflate stream without the zlib header and trailer,
        // which is what a zip entry stores.
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef *>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        const auto crc = static_cast<std::uint32_t>(crc32(
            0L, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
        // head holds the fields that the local header and the central record share, from version
        // needed to extra length, so both carry the same CRC and sizes.
        std::string head;
        put(head, 20, 2); // version needed
        put(head, 0, 2);  // flags
        put(head, 8, 2);  // deflated
        put(head, 0, 4);  // time and date
        put(head, crc, 4);
        put(head, static_cast<std::uint32_t>(packed.size()), 4);
        put(head, static_cast<std::uint32_t>(data.size()), 4);
        put(head, static_cast<std::uint32_t>(name.size()), 2);
        put(head, 0, 2); // extra
        const auto offset = static_cast<std::uint32_t>(out.size());
        put(out, 0x04034b50, 4);
        out += head + name;
        // Only the entry at offset 0 is spoiled, and its length is kept, so the archive still
        // parses and only inflating or the CRC check can fail.
        if (damage && offset == 0)
            packed = std::string(packed.size(), '\x03');
        out += packed;
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2);
        directory += head;
        put(directory, 0, 2 + 2 + 2 + 4); // comment, disk, attributes
        put(directory, offset, 4);
        directory += name;
    }
    const auto at = static_cast<std::uint32_t>(out.size());
    out += directory;
    // End record: signature, two disk numbers, entry count twice, directory size, directory offset
    // and comment length, 22 bytes in all; the truncation case and the offset read in the
    // broken-zip test rely on that length.
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(files.size()), 2);
    put(out, static_cast<std::uint32_t>(files.size()), 2);
    put(out, static_cast<std::uint32_t>(directory.size()), 4);
    put(out, at, 4);
    put(out, 0, 2);
    return out;
}

// Every call writes the same file name, so rows run in a loop overwrite one file.
std::string written(const QTemporaryDir &dir, const std::string &bytes)
{
    const std::string path = dir.filePath("suporte.zip").toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

const std::string Identity = "Relatório para o suporte, 2026-12-14T10:00:00.000\n\n"
                             "Porta: /dev/pts/9 (aberta)\n"
                             "Modelo: KV4820\nESN: 987654321\nVersão: 2.10-beta\n"
                             "\nLido da unidade (releitura, como ela respondeu):\n"
                             "Mapa de relatório: 00A003 (110000000000010100000000)\n"
                             "Mapa de atribuição: 00808005\n"
                             "Pequenos: 2,80\nMédios: 8\nGrandes: 11\n"
                             "PIDs configurados: 0D,0C,,,,,,,,\n";

// Two units' reports, as a window that saw both records them; the second unit's is left out.
const std::string Raw = "2026-12-14T10:00:01.000\tRES;STT;987654321;00A003;KV4820;13.92;1;2\n"
                        "2026-12-14T10:00:01.500\tRES;STT;555;00A003;KV4820;0;0;0\n"
                        "2026-12-14T10:00:03.000\tRES;STT;987654321;00A003;KV4820;14.01;0;3\n";

TEST(SimReplay, ReadsTheUnitOfADeflatedSupportZip)
{
    QTemporaryDir dir;
    const auto files = quorvel::sim::readZip(written(
        dir, deflatedZip({{"identificacao.txt", Identity}, {"relatorios-brutos.txt", Raw}})));
    std::vector<std::string> missing;
    // replayTracker adds one line to missing for each item the archive did not supply.
    SimTracker unit = quorvel::sim::replayTracker(quorvel::sim::replayUnit(files), missing);

    EXPECT_EQ(unit.model(), "KV4820");
    EXPECT_EQ(unit.esn(), "987654321");
    EXPECT_EQ(unit.version(), "2.10-beta");
    EXPECT_EQ(unit.reportMap(), 0x00A003u);
    EXPECT_EQ(unit.assignMap(), 0x00808005u);
    // Enabled slots take the listed codes in order; the others are emptied.
    EXPECT_EQ(unit.slotCode(SimTracker::SlotSize::Small, 1), 2);
    EXPECT_EQ(unit.slotCode(SimTracker::SlotSize::Small, 2), 0);
    EXPECT_EQ(unit.slotCode(SimTracker::SlotSize::Small, 3), 80);
    EXPECT_EQ(unit.slotCode(SimTracker::SlotSize::Medium, 1), 8);
    EXPECT_EQ(unit.slotCode(SimTracker::SlotSize::Medium, 2), 0);
    EXPECT_EQ(unit.slotCode(SimTracker::SlotSize::Large, 1), 11);
    EXPECT_EQ(unit.configuredPids(),
              (std::vector<std::string>{"0D", "0C", "", "", "", "", "", "", "", ""}));
    // The assign-map read answers with the archive's map and code lists, under the archive's ESN.
    EXPECT_EQ(unit.handleCommand("AT^CMD;;05;07", 0.0),
              std::vector<std::string>{"RES;987654321;05;07;00808005;2,80;8;11"});
    // Only what the zip never holds is said to be the simulator's.
    ASSERT_EQ(missing.size(), 1u) << missing.front();
    EXPECT_TRUE(missing.front().starts_with("configurações gerais"));

    // In order at the recorded pace (0 s and 2 s), looped one mean gap (2 s) after the last.
    EXPECT_EQ(unit.statusReport(0.0), "RES;STT;987654321;00A003;KV4820;13.92;1;2");
    // 1.9 s still plays the first report and 2.0 s the second; the cycle restarts at 4 s, so 4.1 s
    // plays the first again and the next report times run 2, 4, 6.
    EXPECT_EQ(unit.statusReport(1.9), "RES;STT;987654321;00A003;KV4820;13.92;1;2");
    EXPECT_EQ(unit.statusReport(2.0), "RES;STT;987654321;00A003;KV4820;14.01;0;3");
    EXPECT_EQ(unit.statusReport(4.1), "RES;STT;987654321;00A003;KV4820;13.92;1;2");
    EXPECT_DOUBLE_EQ(unit.nextRecordedReportAt(0.5), 2.0);
    EXPECT_DOUBLE_EQ(unit.nextRecordedReportAt(2.5), 4.0);
    EXPECT_DOUBLE_EQ(unit.nextRecordedReportAt(4.5), 6.0);

    // A write changes what the unit holds and reads back; the recording keeps its shape.
    EXPECT_EQ(unit.handleCommand("AT^PRG;;10;80#FFFFFF;82#FFFFFF", 0.0).size(), 1u);
    EXPECT_EQ(unit.reportMap(), 0xFFFFFFu);
    // The poll at 2.5 s answers with the recorded second report, still carrying map 00A003,
    // although the unit's map now reads FFFFFF.
    EXPECT_EQ(unit.handleCommand("AT^CMD;;03;01", 2.5),
              std::vector<std::string>{"RES;STT;987654321;00A003;KV4820;14.01;0;3"});
}

TEST(SimReplay, WhatTheZipLacksIsTheSimulatorsAndSaidSo)
{
    struct Case
    {
        const char *name;
        std::string identity;
        std::string raw;
        std::vector<std::string> said; // the start of each line, in order
        std::string reportEsn;         // the ESN in the recorded report played; "" none
    };
    // Rows feed replayUnit a map of file texts directly; an empty string leaves that file out. In
    // the third row version 1.0 and the report map are accepted and not named, while model and ESN
    // are named unreadable rather than absent.
    const Case cases[] = {
        {"nothing",
         "",
         "",
         {"modelo ausente", "ESN ausente", "versão ausente", "mapa de relatório ausente",
          "mapa de atribuição", "PIDs configurados ausentes", "relatórios brutos",
          "configurações gerais"},
         ""},
        // A window that never identified its unit: the reports' ESN, the default one's ESN.
        {"reports only",
         "",
         Raw,
         {"modelo ausente", "ESN ausente", "versão ausente", "mapa de relatório ausente",
          "mapa de atribuição", "PIDs configurados ausentes", "configurações gerais"},
         "123456789012345"},
        {"unusable identity and lists",
         "Modelo: KV_4820\nESN: 12a\nVersão: 1.0\nMapa de relatório: FFFFFF (1)\n"
         "Mapa de atribuição: 00000003\nPequenos: 1\nMédios: \nGrandes: \n",
         "",
         {"modelo ilegível", "ESN ilegível", "mapa de atribuição", "PIDs configurados ausentes",
          "relatórios brutos", "configurações gerais"},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files;
        if (!c.identity.empty())
            files["identificacao.txt"] = c.identity;
        if (!c.raw.empty())
            files["relatorios-brutos.txt"] = c.raw;
        std::vector<std::string> missing;
        SimTracker unit = quorvel::sim::replayTracker(quorvel::sim::replayUnit(files), missing);
        // The count must match first, so the index loop below cannot run past c.said.
        ASSERT_EQ(missing.size(), c.said.size());
        for (std::size_t i = 0; i < missing.size(); ++i)
            EXPECT_TRUE(missing[i].starts_with(c.said[i])) << missing[i];
        EXPECT_EQ(unit.replaysReports(), !c.reportEsn.empty());
        if (!c.reportEsn.empty()) {
            // The last report's unit (ESN 987654321) is played, under this unit's ESN.
            EXPECT_EQ(unit.statusReport(0.0),
                      "RES;STT;" + c.reportEsn + ";00A003;KV4820;13.92;1;2");
            // The recorded 2 s gap sets the next report time even without an identity.
            EXPECT_DOUBLE_EQ(unit.nextRecordedReportAt(0.1), 2.0);
        }
    }
}

TEST(SimReplay, ABrokenZipIsRefusedWithItsReason)
{
    QTemporaryDir dir;
    const std::string good = deflatedZip({{"identificacao.txt", Identity}});
    // The central directory's record of the entry, whose CRC-32 is 16 bytes in.
    std::string badCrc = good;
    // Reads the low two bytes of the end record's directory offset, which sits at bytes 16 to 19
    // of the final 22; two bytes are enough for an archive this small.
    const std::size_t directory = static_cast<unsigned char>(good[good.size() - 6]) |
                                  static_cast<unsigned char>(good[good.size() - 5]) << 8;
    // Bytes 16 into the central record, after signature, version made by, version needed, flags,
    // method and time and date, hold the CRC; flipping its lowest bit leaves the local header's
    // copy unchanged.
    badCrc[directory + 16] = static_cast<char>(badCrc[directory + 16] ^ 1);
    // Each row pairs a substring the error must contain with the bytes to read. The first row is
    // plain text; the last keeps 40 bytes and the 22-byte end record, whose directory offset then
    // points past the end of the file.
    const std::pair<const char *, std::string> cases[] = {
        {"não é um arquivo zip", "identificacao.txt\nModelo: KV4820\n"},
        {"CRC não confere", badCrc},
        {"comprimida danificada", deflatedZip({{"identificacao.txt", Identity}}, true)},
        {"truncad", good.substr(0, 40) + good.substr(good.size() - 22)},
    };
    // Reaching ADD_FAILURE means readZip accepted the row's bytes; any refusal must be a
    // runtime_error whose text holds the row's reason.
    for (const auto &[reason, bytes] : cases) {
        try {
            quorvel::sim::readZip(written(dir, bytes));
            ADD_FAILURE() << reason << ": read";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(quorvel::sim::readZip(dir.filePath("nenhum.zip").toStdString()),
                 std::runtime_error);
}

} // namespace
