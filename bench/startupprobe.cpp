// startup_probe: launches a program under the X server of $DISPLAY and reports how long it took
// until its window was mapped (the MapNotify event itself, not a poll of the window list), its
// peak memory, its CPU while idle afterwards, which OpenGL libraries it loaded and the size of the
// window once settled.
//
//   startup_probe [--settle S] [--idle S] -- PROGRAM [ARGS...]
//
// Prints one line: map_ms=… peak_rss_kb=… idle_cpu_ms=… idle_wakeups=… threads=… gl=… size=WxH
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long windowPid(Display *display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 32 && items == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// CPU time (ns, from the scheduler) and context switches, summed over every thread.
struct Usage
{
    unsigned long long cpuNs = 0;
    unsigned long long switches = 0;
    int threads = 0;
};

Usage usageOf(pid_t pid)
{
    Usage u;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(base.c_str());
    if (!dir)
        return u;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        ++u.threads;
        std::ifstream sched(base + "/" + entry->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (sched >> ns)
            u.cpuNs += ns;
        std::ifstream status(base + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
    }
    closedir(dir);
    return u;
}

long statusKb(pid_t pid, const char *key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    }
    return -1;
}

// OpenGL libraries mapped into the process, by file name.
std::string glLibraries(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos)
            continue;
        const std::string file = line.substr(slash + 1);
        for (const char *pattern :
             {"libGL", "libEGL", "libOpenGL", "libgbm", "_dri.so", "libgallium", "libglapi",
              "libvulkan", "glx-integration", "egl-integration"}) {
            if (file.find(pattern) != std::string::npos)
                found.insert(file);
        }
    }
    if (found.empty())
        return "none";
    std::string out;
    for (const std::string &f : found)
        out += (out.empty() ? "" : ",") + f;
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: startup_probe [--settle S] [--idle S] -- PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    double settleSeconds = 2.0, idleSeconds = 5.0;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg == "--settle" && first + 1 < argc)
            settleSeconds = std::atof(argv[++first]);
        else if (arg == "--idle" && first + 1 < argc)
            idleSeconds = std::atof(argv[++first]);
        else
            return usage();
    }
    if (first >= argc)
        return usage();

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: cannot open the display\n");
        return 1;
    }
    // Every top-level window mapped on the screen shows up as a MapNotify on the root.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point launched = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        close(ConnectionNumber(display));
        execvp(argv[first], argv + first);
        std::perror("startup_probe: exec");
        _exit(127);
    }

    double mapMs = -1;
    Window mapped = None;
    const int fd = ConnectionNumber(display);
    while (mapMs < 0 && msSince(launched) < 30000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            // Qt and most toolkits name their process on the window before mapping it.
            const long owner = windowPid(display, event.xmap.window);
            if (owner == pid || owner < 0) {
                mapMs = msSince(launched);
                mapped = event.xmap.window;
                break;
            }
        }
        if (mapMs >= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_probe: %s ended before mapping a window\n", argv[first]);
            return 1;
        }
    }
    if (mapMs < 0) {
        std::fprintf(stderr, "startup_probe: no window within 30 s\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    const Usage before = usageOf(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    const Usage after = usageOf(pid);
    const long peakKb = statusKb(pid, "VmHWM:");
    const std::string gl = glLibraries(pid);
    // Its size once settled: the backing store, a large part of the memory, grows with it.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, mapped, &attributes))
        attributes.width = attributes.height = 0;

    kill(pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        if (i == 39) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);

    std::printf("map_ms=%.1f peak_rss_kb=%ld idle_cpu_ms=%.3f idle_wakeups=%llu threads=%d "
                "idle_s=%.1f gl=%s size=%dx%d\n",
                mapMs, peakKb, (after.cpuNs - before.cpuNs) / 1e6, after.switches - before.switches,
                after.threads, idleSeconds, gl.c_str(), attributes.width, attributes.height);
    return 0;
}
