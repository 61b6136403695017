// Preloaded into quorvelctl by the watchdog's test only: opening the path named by
// QUORVEL_HANG_OPEN never returns, as a call into a port whose driver hangs.
#include <dlfcn.h>
#include <fcntl.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void hang_if_named(const char *path)
{
    const char *named = getenv("QUORVEL_HANG_OPEN");
    if (named && path && strcmp(path, named) == 0)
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
}
