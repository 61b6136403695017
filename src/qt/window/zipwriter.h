// A zip archive of stored (uncompressed) files with their CRC-32, built in memory: enough for the
// support report, which is small text, and readable by every unzip tool. Qt has no public zip
// writer, and a library for it would have to be built for the Windows version too.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace quorvel {

class ZipWriter
{
public:
    // A file of the archive; the name in UTF-8 with '/' between folders. False when the archive
    // would pass the 4 GiB or 65535 entries a zip without extensions can hold.
    bool add(const QString &name, const QByteArray &data, const QDateTime &modified);
    // The whole archive: the files, the central directory and its end record.
    QByteArray finish() const;

    static std::uint32_t crc32(const QByteArray &data);

private:
    QByteArray m_files;
    QByteArray m_directory;
    std::uint16_t m_entries = 0;
};

} // namespace quorvel
