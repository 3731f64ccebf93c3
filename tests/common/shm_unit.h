// A time daemon's shared-memory unit for one test, free of segments and of every other test's
// claim, also in a second copy of the suite running beside this one: two tests that took the
// same free unit would read each other's samples. The claim is an abstract socket named for the
// unit, so nothing is left on disk and the kernel ends it with the process.
#pragma once
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/host/clock/refclock_shm.h"

namespace teletick_test {

class ShmUnit {
  public:
    // From the top of the range down; Number() is -1 when every unit is taken.
    ShmUnit() {
        for (int unit = host::kShmUnits - 1; unit >= 0 && number_ < 0; --unit) {
            if (shmget(static_cast<key_t>(host::kShmKeyBase + unit), 0, 0) >= 0) continue;
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            char name[sizeof address.sun_path - 1];
            int length = std::snprintf(name, sizeof name, "teletick-test-shm-unit-%d", unit);
            std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(length));
            socklen_t size = static_cast<socklen_t>(sizeof address.sun_family + 1 + length);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                shmget(static_cast<key_t>(host::kShmKeyBase + unit), 0, 0) < 0) {
                number_ = unit;
                claim_ = fd;
            } else {
                close(fd);
            }
        }
    }
    ~ShmUnit() {
        if (claim_ >= 0) close(claim_);
    }
    ShmUnit(const ShmUnit&) = delete;
    ShmUnit& operator=(const ShmUnit&) = delete;

    int Number() const { return number_; }

  private:
    int number_ = -1;
    int claim_ = -1;
};

}  // namespace teletick_test
