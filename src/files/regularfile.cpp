/*
 * Opens files for writing so that only a regular file is kept, then writes, appends, syncs and
 * closes them through the C library's descriptors, with one build for Windows and one for POSIX.
 * openRegular checks the file type on the open descriptor itself and closes anything else.
 * writeAll loops until every byte is written. appendWhole uses writeAll and, when a write fails
 * partway, cuts the file back to its length from before the append. A caller opens with
 * openRegular, writes with writeAll or appendWhole, and may sync before closeFile.
 */
#include "files/regularfile.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvel::files {

#ifdef _WIN32
Opened openRegular(const std::string &path, const OpenAs &as)
{
    Opened opened;
    // The path's bytes are read as UTF-8 through char8_t, so std::filesystem::path builds the wide
    // name that _wopen needs.
    const std::filesystem::path name(
        std::u8string(reinterpret_cast<const char8_t *>(path.data()), path.size()));
    const int fd = ::_wopen(name.c_str(),
                            (as.alsoRead ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_BINARY |
                                _O_NOINHERIT | (as.append ? _O_APPEND : 0),
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    struct _stat64 st;
    // A failed _fstat64 is also reported as notRegular, with error left at 0.
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        opened.notRegular = true;
        return opened;
    }
    opened.fd = fd;
    opened.links = static_cast<unsigned long>(st.st_nlink);
    opened.size = static_cast<long long>(st.st_size);
    return opened;
}

int writeAll(int fd, const char *data, std::size_t size, std::size_t &done)
{
    for (done = 0; done < size;) {
        // Each call writes at most 1 MiB, because _write takes an unsigned count. A 3.5 MiB
        // buffer, for example, goes out in four calls.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 20));
        const int n = ::_write(fd, data + done, chunk);
        // A write that takes nothing returns ENOSPC instead of looping forever.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int appendWhole(int fd, const char *data, std::size_t size)
{
    struct _stat64 before;
    const bool sized = ::_fstat64(fd, &before) == 0;
    std::size_t done = 0;
    const int error = writeAll(fd, data, size, done);
    // The file is truncated only if some bytes went out and its earlier length is known. If
    // nothing was written, there is nothing to take back.
    if (error != 0 && done > 0 && sized)
        (void)::_chsize_s(fd, before.st_size);
    return error;
}

// _commit flushes the whole file, so dataOnly makes no difference here.
int syncToDisk(int fd, bool)
{
    return ::_commit(fd) == 0 ? 0 : errno;
}

int closeFile(int fd)
{
    return ::_close(fd) == 0 ? 0 : errno;
}
#else
Opened openRegular(const std::string &path, const OpenAs &as)
{
    Opened opened;
    // With O_NONBLOCK, opening a FIFO that has no reader returns at once instead of blocking.
    // O_NOFOLLOW refuses a symbolic link as the last part of the path.
    const int fd = ::open(path.c_str(),
                          (as.alsoRead ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                              O_NOCTTY | O_CLOEXEC | (as.append ? O_APPEND : 0),
                          as.ownerOnly ? 0600 : 0666);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        opened.notRegular = true;
        return opened;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    opened.links = static_cast<unsigned long>(st.st_nlink);
    opened.size = static_cast<long long>(st.st_size);
    return opened;
}

int writeAll(int fd, const char *data, std::size_t size, std::size_t &done)
{
    for (done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // An interrupted write is retried from where it stopped. done already counts the bytes
        // that went.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int appendWhole(int fd, const char *data, std::size_t size)
{
    // One write for the whole of it where the system allows: with O_APPEND it lands whole after
    // whatever is there.
    struct stat before;
    // The length before the append is the point to truncate back to if the write fails.
    const bool sized = ::fstat(fd, &before) == 0;
    std::size_t done = 0;
    const int error = writeAll(fd, data, size, done);
    if (error != 0 && done > 0 && sized)
        (void)::ftruncate(fd, before.st_size);
    return error;
}

int syncToDisk(int fd, bool dataOnly)
{
    // fdatasync or fsync is repeated after each interruption, until it succeeds or fails for
    // another reason.
    while ((dataOnly ? ::fdatasync(fd) : ::fsync(fd)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int closeFile(int fd)
{
    // An interrupted close has closed the descriptor all the same (Linux): it is not closed twice.
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}
#endif

} // namespace quorvel::files
