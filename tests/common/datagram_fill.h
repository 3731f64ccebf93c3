// A datagram socket's queue filled as a reader that has stopped reading leaves it, so that a
// send to it waits for room.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace teletick_test {

// Fills the queue of the socket bound at address until a socket that has sent nothing finds no
// room (one sender's own buffer may fill before the queue does); the fillers are 8 bytes,
// shorter than any sample. False when 64 senders did not fill it.
inline bool FillDatagramQueue(const sockaddr_un& address) {
    for (int feeders = 0; feeders < 64; ++feeders) {
        int feeder = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(feeder, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        char filler[8] = {};
        int sent = 0;
        while (send(feeder, filler, sizeof filler, 0) > 0) ++sent;
        close(feeder);
        if (sent == 0) return true;
    }
    return false;
}

}  // namespace teletick_test
