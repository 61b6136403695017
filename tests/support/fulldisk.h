// A file system with no room left, for the tests of what a full disk does to the files the
// program writes: a tmpfs of 64 KiB mounted on a folder of its own, filled up on request. Mounting
// needs root; where it cannot be had, unavailable() says why, for GTEST_SKIP.
#pragma once

#include <string>

#if defined(__linux__)
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace quorvel::testing {

class FullDisk
{
public:
    FullDisk()
    {
#if defined(__linux__)
        char folder[] = "/tmp/quorvel-full-XXXXXX";
        if (!::mkdtemp(folder)) {
            m_unavailable = std::string("no folder for the mount: ") + std::strerror(errno);
            return;
        }
        m_folder = folder;
        if (::geteuid() != 0) {
            m_unavailable = "mounting a small file system needs root";
            return;
        }
        if (::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
            m_unavailable = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
#else
        m_unavailable = "a small file system is mounted only on Linux";
#endif
    }
    ~FullDisk()
    {
#if defined(__linux__)
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
        if (!m_folder.empty())
            ::rmdir(m_folder.c_str());
#endif
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // "" once mounted, else why the test cannot run.
    const std::string &unavailable() const
    {
        return m_unavailable;
    }
    const std::string &folder() const
    {
        return m_folder;
    }
    std::string path(const std::string &name) const
    {
        return m_folder + "/" + name;
    }

    // Takes every free byte; files already there keep what they hold. Then leaves `room` bytes.
    bool fill(long room = 0)
    {
#if defined(__linux__)
        const std::string filler = path(".filler");
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        static const char zeros[4096] = {};
        long size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, zeros, sizeof zeros);
            if (n <= 0)
                break;
            size += n;
        }
        const bool full = errno == ENOSPC;
        if (room > 0 && ::ftruncate(fd, size > room ? size - room : 0) != 0) {
            ::close(fd);
            return false;
        }
        ::close(fd);
        return full;
#else
        (void)room;
        return false;
#endif
    }

private:
    std::string m_folder;
    std::string m_unavailable;
    bool m_mounted = false;
};

} // namespace quorvel::testing
