#include "qt/window/zipwriter.h"

#include <array>
#include <limits>

namespace quorvel {

namespace {

void put16(QByteArray &out, std::uint32_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// MS-DOS time and date, in local time as zip tools read them; 1980 is the earliest they hold.
std::pair<std::uint16_t, std::uint16_t> dosTime(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980)
        return {0, (1 << 5) | 1};
    return {static_cast<std::uint16_t>(t.hour() << 11 | t.minute() << 5 | t.second() / 2),
            static_cast<std::uint16_t>((d.year() - 1980) << 9 | d.month() << 5 | d.day())};
}

constexpr std::uint16_t Utf8Names = 1 << 11;
constexpr std::uint16_t Version = 20; // 2.0: stored files and folders
// Made on Unix: unzip then takes the names as they are (UTF-8, as flagged) instead of reading them
// as an old DOS code page; the attributes say a regular file, readable by all.
constexpr std::uint16_t MadeBy = 3 << 8 | Version;
constexpr std::uint32_t RegularFile = 0100644u << 16;

} // namespace

std::uint32_t ZipWriter::crc32(const QByteArray &data)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool ZipWriter::add(const QString &name, const QByteArray &data, const QDateTime &modified)
{
    const QByteArray encoded = name.toUtf8();
    constexpr qint64 Limit = std::numeric_limits<std::uint32_t>::max();
    const qint64 after = qint64(m_files.size()) + 30 + encoded.size() + data.size() +
                         m_directory.size() + 46 + encoded.size() + 22;
    if (m_entries == std::numeric_limits<std::uint16_t>::max() || after > Limit ||
        encoded.size() > 0xFFFF)
        return false;
    const std::uint32_t crc = crc32(data);
    const auto [time, date] = dosTime(modified);
    const auto offset = static_cast<std::uint32_t>(m_files.size());
    const auto size = static_cast<std::uint32_t>(data.size());

    put32(m_files, 0x04034b50); // local file header
    put16(m_files, Version);
    put16(m_files, Utf8Names);
    put16(m_files, 0); // stored
    put16(m_files, time);
    put16(m_files, date);
    put32(m_files, crc);
    put32(m_files, size);
    put32(m_files, size);
    put16(m_files, static_cast<std::uint32_t>(encoded.size()));
    put16(m_files, 0);
    m_files.append(encoded);
    m_files.append(data);

    put32(m_directory, 0x02014b50); // central directory entry
    put16(m_directory, MadeBy);
    put16(m_directory, Version);
    put16(m_directory, Utf8Names);
    put16(m_directory, 0);
    put16(m_directory, time);
    put16(m_directory, date);
    put32(m_directory, crc);
    put32(m_directory, size);
    put32(m_directory, size);
    put16(m_directory, static_cast<std::uint32_t>(encoded.size()));
    put16(m_directory, 0); // extra field
    put16(m_directory, 0); // comment
    put16(m_directory, 0); // disk
    put16(m_directory, 0); // internal attributes
    put32(m_directory, RegularFile);
    put32(m_directory, offset);
    m_directory.append(encoded);
    ++m_entries;
    return true;
}

QByteArray ZipWriter::finish() const
{
    QByteArray out = m_files + m_directory;
    put32(out, 0x06054b50); // end of central directory
    put16(out, 0);
    put16(out, 0);
    put16(out, m_entries);
    put16(out, m_entries);
    put32(out, static_cast<std::uint32_t>(m_directory.size()));
    put32(out, static_cast<std::uint32_t>(m_files.size()));
    put16(out, 0);
    return out;
}

} // namespace quorvel
