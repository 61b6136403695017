// Preloaded into quorvelctl (or Wine) by the watchdog's tests only: opening the device named by
// QUORVEL_HANG_OPEN, by that name or through links to it, never returns, nor does any ioctl on it
// (under Wine the device is opened by the Wine server, and the program's own calls into it are
// ioctls), as calls into a port whose driver hangs.
#include <dlfcn.h>
#include <fcntl.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

void hang_if_named(const char *path);

void hang_if_named_fd(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    hang_if_named(link);
}

void hang_if_named(const char *path)
{
    const char *named = getenv("QUORVEL_HANG_OPEN");
    if (!named || !path)
        return;
    char resolved[PATH_MAX];
    if (strcmp(path, named) == 0 || (realpath(path, resolved) && strcmp(resolved, named) == 0))
        for (;;)
            pause();
}

} // namespace

extern "C" {

#define FORWARD(name)                                                                              \
    int name(const char *path, int flags, ...)                                                     \
    {                                                                                              \
        static int (*system_open)(const char *, int, ...);                                         \
        mode_t mode = 0;                                                                           \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = static_cast<mode_t>(va_arg(args, int));                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        hang_if_named(path);                                                                       \
        if (!system_open)                                                                          \
            system_open = reinterpret_cast<int (*)(const char *, int, ...)>(                       \
                dlsym(RTLD_NEXT, #name));                                                          \
        return system_open(path, flags, mode);                                                     \
    }

FORWARD(open)
FORWARD(open64)

int ioctl(int fd, unsigned long request, ...)
{
    static int (*system_ioctl)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    hang_if_named_fd(fd);
    if (!system_ioctl)
        system_ioctl = reinterpret_cast<int (*)(int, unsigned long, ...)>(dlsym(RTLD_NEXT, "ioctl"));
    return system_ioctl(fd, request, arg);
}
}
