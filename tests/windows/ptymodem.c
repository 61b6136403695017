/* Preloaded into Wine by the Windows line tests only (never shipped): a pseudo-terminal answers
 * the two questions Wine's serial event wait asks of a port, as a driver with modem lines would.
 * Without it the pseudo-terminal refuses both and every WaitCommEvent ends at once, cancelled.
 * Interrupt counters: all zero (no break, no framing or parity error ever happened). Modem lines:
 * CTS, DSR and CD on, as a unit plugged in and powered holds them, and DTR and RTS as the program
 * set them on. Any other device, and any other request, gets the system's own answer. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* Unix98 pseudo-terminal slaves: majors 136 to 143. */
static int is_pty_slave(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*system_ioctl)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (!system_ioctl)
        system_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");

    if ((request == TIOCGICOUNT || request == TIOCMGET) && arg && is_pty_slave(fd)) {
        if (request == TIOCGICOUNT)
            memset(arg, 0, sizeof(struct serial_icounter_struct));
        else
            *(int *)arg = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_DTR | TIOCM_RTS;
        return 0;
    }
    return system_ioctl(fd, request, arg);
}
