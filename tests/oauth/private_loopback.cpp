// The sign-in listener's port is fixed (127.0.0.1:53682), and every test
// run on a machine would share it: two runs at once (two build folders, two
// people) take each other's connections and refuse each other's binds. Each
// test process of this folder therefore moves, before main and before any
// thread, into a network namespace of its own with just a loopback device,
// which the browser, curl and helper programs it starts inherit. Where the
// namespace is not permitted, the process stays on the machine's loopback
// and CTest's resource lock keeps the tests of one run apart.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool enter_private_loopback() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    // A namespace without a working loopback would fail every test: say so.
    if (!up) std::fprintf(stderr, "private network namespace: the loopback device did not come up\n");
    return up;
}

[[maybe_unused]] const bool g_private_loopback = enter_private_loopback();

}  // namespace
