// A raw pseudo-terminal pair whose both ends the test keeps: the code under test gets the
// slave (as a console or a line), and the master stays open, so the slave sees no hang-up
// until the test closes it.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace teletick_test {

struct RawPtyPair {
    RawPtyPair() {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, nullptr, &raw, nullptr) == 0) {
            fcntl(master, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
        }
    }
    ~RawPtyPair() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    RawPtyPair(const RawPtyPair&) = delete;
    RawPtyPair& operator=(const RawPtyPair&) = delete;

    std::string SlavePath() const { return slave >= 0 ? ttyname(slave) : ""; }

    int master = -1, slave = -1;
};

}  // namespace teletick_test
