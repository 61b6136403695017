/*
 * Reads a zip archive through its central directory, unpacking stored or deflated entries with
 * zlib and checking each against its CRC-32. replayUnit takes from those files the labelled
 * identity lines of identificacao.txt and the timed lines of relatorios-brutos.txt, keeping only
 * what parses. replayTracker then builds a SimTracker from that unit, checking each piece
 * separately, and falls back to the simulator's defaults for what is absent or unusable. It adds
 * one line to missing for each fallback. The three calls are used in that order: readZip, then
 * replayUnit, then replayTracker.
 */
#include "simreplay.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "simtext.h"

namespace quorvel::sim {

using namespace detail;

namespace {

// No support report comes near this; a bigger entry is no support zip.
constexpr std::size_t MostEntryBytes = 256u << 20;

// Reads bytes in little-endian order, the zip byte order: bytes 50 4B at offset at give 0x4B50. A
// read past the end throws, so each header field read below is bounds-checked by this call.
std::uint32_t little(const std::string &data, std::size_t at, int bytes)
{
    if (at + static_cast<std::size_t>(bytes) > data.size())
        throw std::runtime_error("zip truncado");
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return value;
}

std::string inflated(const std::string &data, std::size_t at, std::size_t size,
                     std::size_t expected)
{
    // The output is sized to what the directory declares, and inflate must both end the stream and
    // fill exactly that many bytes, or the entry counts as damaged.
    std::string out(expected, '\0');
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header, which is how zip stores entries
    // of method 8.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::runtime_error("zlib indisponível");
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + at));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(expected);
    const int result = inflate(&z, Z_FINISH);
    const std::size_t produced = z.total_out;
    inflateEnd(&z);
    if (result != Z_STREAM_END || produced != expected)
        throw std::runtime_error("entrada comprimida danificada");
    return out;
}

// Returns the rest of the first line that begins with "label: ", so "ESN: 123" gives "123" for
// label ESN. An absent label gives an empty string, which callers treat as missing.
std::string value(const std::string &text, std::string_view label)
{
    std::istringstream in(text);
    std::string line;
    const std::string prefix = std::string(label) + ": ";
    while (std::getline(in, line))
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
    return {};
}

// An empty list is a valid empty list of codes, not a failure. Each comma-separated code must be a
// whole decimal from 0 to 255, so "1,80" gives {1, 80}, while "1,x" or "1,300" give nullopt.
std::optional<std::vector<int>> codes(std::string_view list)
{
    std::vector<int> out;
    if (list.empty())
        return out;
    for (std::string_view code : split(list, ',')) {
        int n = 0;
        const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), n);
        if (error != std::errc() || end != code.data() + code.size() || n < 0 || n > 0xFF)
            return std::nullopt;
        out.push_back(n);
    }
    return out;
}

// Seconds of "YYYY-MM-DDTHH:MM:SS.mmm" (the "Z" after it is the same for every line).
std::optional<double> seconds(std::string_view iso)
{
    int v[6] = {};
    double ms = 0;
    const std::size_t at[6] = {0, 5, 8, 11, 14, 17}, len[6] = {4, 2, 2, 2, 2, 2};
    // Fields sit at fixed offsets: year at 0, month at 5, day at 8, hour at 11, minute at 14 and
    // second at 17. The milliseconds after a '.' are optional and count as zero when absent or not
    // three digits.
    if (iso.size() < 19)
        return std::nullopt;
    for (int i = 0; i < 6; ++i) {
        const std::string_view part = iso.substr(at[i], len[i]);
        if (!isDigits(part, len[i]))
            return std::nullopt;
        std::from_chars(part.data(), part.data() + part.size(), v[i]);
    }
    if (iso.size() >= 23 && iso[19] == '.' && isDigits(iso.substr(20, 3), 3))
        ms = std::stoi(std::string(iso.substr(20, 3)));
    // Days from the civil date (proleptic Gregorian).
    const int y = v[1] <= 2 ? v[0] - 1 : v[0];
    // Counts days from a fixed origin with years that begin in March, so a leap day falls at a
    // year's end. For 1970-01-01, y is 1969, era is 4, yoe is 369 and doy is 306, which gives
    // 719468 days; only differences between lines are used, so the origin does not matter.
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (v[1] + (v[1] > 2 ? -3 : 9)) + 2) / 5 + v[2] - 1;
    const long days = era * 146097L + yoe * 365L + yoe / 4 - yoe / 100 + doy;
    return days * 86400.0 + v[3] * 3600.0 + v[4] * 60.0 + v[5] + ms / 1000.0;
}

std::string reportEsn(std::string_view line)
{
    // Gives the third field of a RES;STT line; any other line gives an empty string.
    const std::vector<std::string_view> fields = split(line, ';');
    return fields.size() > 2 && fields[0] == "RES" && fields[1] == "STT" ? std::string(fields[2])
                                                                         : std::string();
}

} // namespace

std::map<std::string, std::string> readZip(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("não foi possível abrir " + path);
    const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The end record is within the last 64 KiB (its comment) and 22 bytes.
    const std::size_t lowest = data.size() > 65557 ? data.size() - 65557 : 0;
    std::size_t end = std::string::npos;
    // Scans backward from the last place a 22-byte end record fits and stops at the first match,
    // which is the signature nearest the file's end.
    for (std::size_t i = data.size() >= 22 ? data.size() - 22 + 1 : 0; i-- > lowest;)
        if (little(data, i, 4) == 0x06054b50) {
            end = i;
            break;
        }
    if (end == std::string::npos)
        throw std::runtime_error(path + " não é um arquivo zip");
    // Reads the entry count and the central directory offset from the end record; entries are read
    // through the directory, not by walking the local headers.
    const std::uint32_t entries = little(data, end + 10, 2);
    std::size_t at = little(data, end + 16, 4);
    std::map<std::string, std::string> files;
    for (std::uint32_t n = 0; n < entries; ++n) {
        if (little(data, at, 4) != 0x02014b50)
            throw std::runtime_error("diretório do zip danificado");
        const std::uint32_t method = little(data, at + 10, 2);
        const std::uint32_t crc = little(data, at + 16, 4);
        const std::size_t packed = little(data, at + 20, 4);
        const std::size_t size = little(data, at + 24, 4);
        const std::size_t nameLength = little(data, at + 28, 2);
        // skip covers the name, extra field and comment that follow the 46-byte fixed header, so
        // at moves on to the next directory entry.
        const std::size_t skip = nameLength + little(data, at + 30, 2) + little(data, at + 32, 2);
        const std::size_t local = little(data, at + 42, 4);
        if (at + 46 + nameLength > data.size())
            throw std::runtime_error("zip truncado");
        std::string name = data.substr(at + 46, nameLength);
        at += 46 + skip;

        if (little(data, local, 4) != 0x04034b50)
            throw std::runtime_error("entrada do zip danificada: " + name);
        // Data begins after the local header's own 30 bytes, name and extra field, whose lengths
        // are read here rather than taken from the directory.
        const std::size_t begin =
            local + 30 + little(data, local + 26, 2) + little(data, local + 28, 2);
        // An entry is refused when it unpacks above 256 MiB or when its packed bytes would run
        // past the file; writing the test as packed > size - begin keeps the sum from wrapping.
        if (size > MostEntryBytes || begin > data.size() || packed > data.size() - begin)
            throw std::runtime_error("entrada do zip grande demais ou truncada: " + name);
        std::string content;
        // Stored entries (method 0) need equal packed and unpacked sizes, and deflated entries are
        // method 8; any other method throws.
        if (method == 0 && packed == size)
            content = data.substr(begin, size);
        else if (method == 8)
            content = inflated(data, begin, packed, size);
        else
            throw std::runtime_error("entrada do zip num formato não lido: " + name);
        // The CRC-32 of the unpacked bytes must equal the directory's value; one mismatch throws
        // and rejects the whole zip.
        const uLong check = ::crc32(0L, reinterpret_cast<const Bytef *>(content.data()),
                                    static_cast<uInt>(content.size()));
        if (check != crc)
            throw std::runtime_error("CRC não confere na entrada " + name);
        // When a name repeats, the later entry's content replaces the earlier one.
        files[std::move(name)] = std::move(content);
    }
    return files;
}

ReplayUnit replayUnit(const std::map<std::string, std::string> &files)
{
    ReplayUnit unit;
    const auto file = [&](const char *name) {
        const auto it = files.find(name);
        return it == files.end() ? std::string() : it->second;
    };
    const std::string identity = file("identificacao.txt");
    // An empty value counts as absent, so "ESN: " yields nullopt and the simulator's default is
    // used later.
    const auto text = [&](std::string_view label) -> std::optional<std::string> {
        std::string v = value(identity, label);
        return v.empty() ? std::nullopt : std::optional(v);
    };
    unit.model = text("Modelo");
    unit.esn = text("ESN");
    unit.version = text("Versão");
    // "FFFFFF (111…)": the hex is what the unit answered.
    const std::string reportMap = value(identity, "Mapa de relatório");
    // Takes the text before the first space and needs six hex digits: "FFFFFF (111…)" gives
    // 0xFFFFFF, and anything else leaves reportMap empty.
    if (const auto map = parseHex(std::string_view(reportMap).substr(0, reportMap.find(' ')), 6))
        unit.reportMap = *map;
    const auto small = codes(value(identity, "Pequenos"));
    const auto medium = codes(value(identity, "Médios"));
    const auto large = codes(value(identity, "Grandes"));
    // The assign map and the three code lists are taken together or not at all: one bad or absent
    // list leaves assignMap empty and slotCodes as empty lists.
    if (const auto map = parseHex(value(identity, "Mapa de atribuição"), 8);
        map && small && medium && large) {
        unit.assignMap = *map;
        unit.slotCodes = {*small, *medium, *large};
    }
    const std::string pids = value(identity, "PIDs configurados");
    if (!pids.empty()) {
        std::vector<std::string> entries;
        for (std::string_view pid : split(pids, ','))
            entries.emplace_back(pid);
        // Allows at most ten entries, each empty or two hex digits, and pads the list with empty
        // entries to ten. So "0C,0D" gives 0C, 0D and eight empty entries, while eleven entries,
        // or one entry such as "ZZ", drop the whole list.
        if (entries.size() <= 10 &&
            std::all_of(entries.begin(), entries.end(),
                        [](const std::string &p) { return p.empty() || parseHex(p, 2); })) {
            entries.resize(10);
            unit.pids = std::move(entries);
        }
    }

    // "<time>\t<line>" each; a line of another unit than the one named is not this unit's.
    std::vector<std::pair<double, std::string>> lines;
    std::istringstream in(file("relatorios-brutos.txt"));
    std::string row;
    while (std::getline(in, row)) {
        const std::size_t tab = row.find('\t');
        const auto at = seconds(std::string_view(row).substr(0, tab));
        // Rows without a tab, or whose time does not parse, are skipped. The text after the tab
        // loses trailing CR and LF characters, and rows left empty are dropped.
        if (tab == std::string::npos || !at)
            continue;
        std::string line = row.substr(tab + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty())
            lines.emplace_back(*at, std::move(line));
    }
    // The identity's ESN wins. Without it, the ESN of the last row's report is used, so a
    // recording that saw two units keeps the unit it ended on.
    const std::string esn = unit.esn        ? *unit.esn
                            : lines.empty() ? std::string()
                                            : reportEsn(lines.back().second);
    // Lines are moved out of the local list in file order; setRecordedReports sorts them by time
    // later.
    for (auto &[at, line] : lines)
        if (reportEsn(line) == esn)
            unit.reports.push_back({at, std::move(line)});
    return unit;
}

SimTracker replayTracker(const ReplayUnit &unit, std::vector<std::string> &missing)
{
    const SimTracker defaults;
    // Each identity piece on its own: one the unit could not carry leaves the others standing.
    const auto usable = [&](const std::optional<std::string> &v, const char *what,
                            const std::string &fallback, void (SimTracker::*set)(std::string)) {
        // A value is kept only if the matching setter accepts it on a throwaway SimTracker. A
        // std::invalid_argument from that setter swaps in the default and records why in missing.
        if (v) {
            try {
                SimTracker probe;
                (probe.*set)(*v);
                return *v;
            } catch (const std::invalid_argument &) {
                missing.push_back(std::string(what) + " ilegível no zip (\"" + *v +
                                  "\"): usado o do simulador, " + fallback);
                return fallback;
            }
        }
        missing.push_back(std::string(what) + " ausente do zip: usado o do simulador, " + fallback);
        return fallback;
    };
    std::string model = usable(unit.model, "modelo", defaults.model(), &SimTracker::setModel);
    std::string esn = usable(unit.esn, "ESN", defaults.esn(), &SimTracker::setEsn);
    std::string version =
        usable(unit.version, "versão", defaults.version(), &SimTracker::setVersion);
    SimTracker device(std::move(model), std::move(esn), std::move(version));

    if (unit.reportMap)
        device.setReportMap(*unit.reportMap);
    else
        missing.push_back("mapa de relatório ausente do zip: usado o do simulador, " +
                          hex(device.reportMap(), 6));

    bool slotsTaken = false;
    if (unit.assignMap) {
        // The read-back names the codes of the enabled slots in order: slot n of a size is its
        // n-th enabled bit.
        const SimTracker::SlotSize sizes[3] = {
            SimTracker::SlotSize::Small, SimTracker::SlotSize::Medium, SimTracker::SlotSize::Large};
        const int firstBit[3] = {0, MediumBit, LargeBit};
        // There are ten small slots and eight each of medium and large; each size's slots are
        // consecutive bits starting at its firstBit.
        const int slots[3] = {10, 8, 8};
        slotsTaken = true;
        // Every size must have exactly as many codes as enabled bits, or none of the read-back is
        // used. For example, small bits 0 and 2 set with codes {1, 80} pass, and slots 1, 2 and 3
        // get codes 1, 0 and 80.
        for (int s = 0; s < 3 && slotsTaken; ++s) {
            int enabled = 0;
            for (int slot = 1; slot <= slots[s]; ++slot)
                enabled += *unit.assignMap >> (firstBit[s] + slot - 1) & 1u;
            slotsTaken = enabled == static_cast<int>(unit.slotCodes[s].size());
        }
        if (slotsTaken) {
            device.setAssignMap(*unit.assignMap);
            for (int s = 0; s < 3; ++s) {
                std::size_t next = 0;
                for (int slot = 1; slot <= slots[s]; ++slot) {
                    const bool on = *unit.assignMap >> (firstBit[s] + slot - 1) & 1u;
                    // Disabled slots get code 0, and next advances through the list only on
                    // enabled slots.
                    device.setSlotCode(sizes[s], slot, on ? unit.slotCodes[s][next++] : 0);
                }
            }
        }
    }
    if (!slotsTaken)
        missing.push_back("mapa de atribuição e listas ausentes ou incoerentes no zip: usados os "
                          "do simulador, " +
                          hex(device.assignMap(), 8));

    // A read PID list overwrites all ten entries, including the empty ones.
    if (unit.pids) {
        for (int i = 0; i < 10; ++i)
            device.setPidEntry(i, (*unit.pids)[static_cast<std::size_t>(i)]);
    } else if (device.isObdModel()) {
        std::string list;
        for (int i = 0; i < 10; ++i)
            list += (i ? "," : "") + device.pidEntry(i);
        missing.push_back("PIDs configurados ausentes do zip: usados os do simulador, " + list);
    }

    // Without recorded lines the device builds its own reports; with them, statusReport plays back
    // these lines instead.
    if (unit.reports.empty())
        missing.push_back("relatórios brutos (relatorios-brutos.txt) ausentes do zip: relatórios "
                          "montados pelo simulador");
    else
        device.setRecordedReports(unit.reports);
    // The zip never holds these; said so that nobody takes them for the unit's.
    missing.push_back("configurações gerais, parâmetros do grupo 53 e veículo: os do simulador");
    return device;
}

} // namespace quorvel::sim
