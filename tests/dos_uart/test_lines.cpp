#include "tests/dos_uart/test_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace uart_test {

namespace {

// Made before main, so before the machine reads its settings. The pairs live as long as the
// process; the kernel closes them at exit.
struct Lines {
    int master[4] = {-1, -1, -1, -1};
    Lines() {
        setenv("TELETICK_UART", TEST_UART_CHIP, 1);
        setenv("TELETICK_PC_CHECK", "1", 1);
        for (int i = 0; i < 4; ++i) {
            int slave = -1;
            char name[128];
            if (openpty(&master[i], &slave, name, nullptr, nullptr) != 0) {
                std::perror("openpty");
                std::abort();
            }
            termios t;
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            close(slave);
            fcntl(master[i], F_SETFL, fcntl(master[i], F_GETFL) | O_NONBLOCK);
            const std::string var = "TELETICK_COM" + std::to_string(i + 1);
            setenv(var.c_str(), name, 1);
        }
    }
};

Lines& TheLines() {
    static Lines lines;
    return lines;
}

[[maybe_unused]] const bool kMade = (TheLines(), true);

}  // namespace

const char* ChipName() {
    return TEST_UART_CHIP;
}
bool HasUart() {
    return std::strcmp(TEST_UART_CHIP, "none") != 0;
}
bool HasFifo() {
    return std::strcmp(TEST_UART_CHIP, "16550A") == 0;
}

int Master(int n) {
    return TheLines().master[n - 1];
}

void WriteLine(int n, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = write(Master(n), bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += std::size_t(w);
        } else {
            pollfd p{Master(n), POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

std::string ReadLine(int n, std::size_t count, std::chrono::milliseconds timeout) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        char buf[4096];
        const ssize_t r = read(Master(n), buf, std::min(sizeof buf, count - got.size()));
        if (r > 0) {
            got.append(buf, std::size_t(r));
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{Master(n), POLLIN, 0};
        poll(&p, 1, int(std::min<long>(left.count(), 50)));
    }
    return got;
}

void DrainLine(int n) {
    char buf[4096];
    while (read(Master(n), buf, sizeof buf) > 0) {
    }
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace uart_test
