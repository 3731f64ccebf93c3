#include "sim/caller_queue.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

bool DropUnread(const std::string& device) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool dropped = tcflush(fd, TCIFLUSH) == 0;
    close(fd);
    return dropped;
}

}  // namespace sim
