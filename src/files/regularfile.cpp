#include "files/regularfile.h"

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvel::files {

#ifndef _WIN32
Opened openRegular(const std::string &path, bool append)
{
    Opened opened;
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                              (append ? O_APPEND : 0),
                          0666);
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
    return opened;
}

int writeAll(int fd, const char *data, std::size_t size, std::size_t &done)
{
    for (done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}
#endif

} // namespace quorvel::files
