#include "platform/host/lines/device_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clocks.h"
#include "base/mutex.h"
#include "platform/host/locks/line_lock.h"
#include "platform/host/process/process.h"
#include "platform/host/process/shown_value.h"

namespace host {

namespace {

struct Speed {
    long rate;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The standard rate nearest to the one asked for.
speed_t SpeedCode(long rate) {
    const Speed* best = &kSpeeds[0];
    for (const Speed& s : kSpeeds) {
        if (std::labs(s.rate - rate) < std::labs(best->rate - rate)) best = &s;
    }
    return best->code;
}

unsigned InputsFromBits(int bits) {
    return ((bits & TIOCM_CAR) ? kDcd : 0u) | ((bits & TIOCM_RNG) ? kRi : 0u) |
           ((bits & TIOCM_DSR) ? kDsr : 0u) | ((bits & TIOCM_CTS) ? kCts : 0u);
}

constexpr unsigned kNoModemLines = kDcd | kDsr | kCts;

// The modem inputs as the device reports them. A device that has no modem lines refuses the
// query as one it does not know (a pseudo-terminal: ENOTTY) and reads as carrier, DSR and CTS
// on, so that it is never taken for gone. Any other failure (EIO: a USB adapter unplugged, a
// pseudo-terminal whose other side has closed; the kernel has hung the device up) means the
// device is gone, and reads as every input off, as a dropped serial server does.
unsigned QueryInputs(int fd, bool* gone) {
    int bits = 0;
    *gone = false;
    if (ioctl(fd, TIOCMGET, &bits) == 0) return InputsFromBits(bits);
    if (errno == ENOTTY || errno == EINVAL) return kNoModemLines;
    *gone = true;
    return 0;
}

}  // namespace

std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path, const std::string& lockDir,
                                           std::string* error) {
    return DeviceLine::Open(path, lockDir, error);
}

namespace {

// Another program has the line: the caller hears of it as EBUSY.
std::nullptr_t InUse(const std::string& why, std::string* error) {
    *error = why;
    errno = EBUSY;
    return nullptr;
}

}  // namespace

// The lock file first, as the machine's other serial programs do, then the device itself,
// opened without waiting for carrier (O_NONBLOCK), which is cleared once the device is ours.
std::unique_ptr<DeviceLine> DeviceLine::Open(const std::string& path, const std::string& lockDir,
                                             std::string* error) {
    std::unique_ptr<LineLock> lock;
    std::string lockMessage;
    switch (LineLock::Take(path, lockDir, &lock, &lockMessage)) {
        case LineLock::Outcome::kTaken:
            break;
        case LineLock::Outcome::kInUse:
            return InUse(lockMessage, error);
        case LineLock::Outcome::kUnavailable:
            // The device's path and the lock folder are the user's: shown, not sent raw.
            std::fprintf(stderr, "warning: %s; going on without it\n",
                         ShownValue(lockMessage).c_str());
            break;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto fail = [&](const std::string& why) {
        close(fd);
        *error = why;
        return nullptr;
    };
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            close(fd);
            return InUse(path + " is in use", error);
        }
        return fail("cannot lock " + path + ": " + std::strerror(errno));
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return fail(path + " is not a serial device");
    ioctl(fd, TIOCEXCL);
    int modem = 0;
    bool modemLines = ioctl(fd, TIOCMGET, &modem) == 0;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        std::string why = "cannot set up " + path + ": " + std::strerror(errno);
        ioctl(fd, TIOCNXCL);
        return fail(why);
    }
    std::unique_ptr<DeviceLine> line(
        new DeviceLine(fd, path, saved, modem, modemLines, std::move(lock)));
    {
        base::MutexLock lock(line->mutex_);
        line->ApplyLocked(line->settings_);
    }
    termios check{};
    if (tcgetattr(fd, &check) != 0 || (check.c_lflag & ICANON) != 0) {
        *error = "cannot set " + path + " to raw mode";
        return nullptr;
    }
    return line;
}

DeviceLine::DeviceLine(int fd, std::string path, const termios& saved, int savedModem,
                       bool modemLines, std::unique_ptr<LineLock> lock)
    : fd_(fd),
      path_(std::move(path)),
      saved_(saved),
      savedModem_(savedModem),
      modemLines_(modemLines),
      lock_(std::move(lock)) {
    // The line starts as a UART does, with DTR and RTS off until the caller raises them.
    int bits = TIOCM_DTR | TIOCM_RTS;
    if (modemLines_) ioctl(fd_, TIOCMBIC, &bits);
    // On a signal: the device's settings back and DTR down, so a modem hangs up.
    termios savedCopy = saved;
    restoreId_ = RegisterRestore([fd, savedCopy] {
        tcsetattr(fd, TCSANOW, &savedCopy);
        int dtr = TIOCM_DTR;
        ioctl(fd, TIOCMBIC, &dtr);
        ioctl(fd, TIOCNXCL);
    });
    lastInputs_ = modemLines_ ? InputsFromBits(savedModem) : kNoModemLines;
    if (pipe2(wake_, O_CLOEXEC) == 0) reader_ = std::thread([this] { Run(); });
}

DeviceLine::~DeviceLine() {
    if (reader_.joinable()) {
        char byte = 0;
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
        reader_.join();
    }
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
    UnregisterRestore(restoreId_);
    tcsetattr(fd_, TCSANOW, &saved_);
    if (modemLines_) ioctl(fd_, TIOCMSET, &savedModem_);
    // The exclusive mode belongs to the device, not to this descriptor: a device that stays
    // in use after this close (a pseudo-terminal whose other side is open) would keep it and
    // refuse every later open by an unprivileged user.
    ioctl(fd_, TIOCNXCL);
    close(fd_);  // also releases the lock
    input_.ReportLost(path_);
}

// Reads everything the kernel has as soon as it has it, so Read never waits and the notify
// callback hears of each arrival; a device with modem lines is also watched for their changes.
void DeviceLine::Run() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int ready = poll(fds, 2, modemLines_ ? 10 : -1);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        bool fire = false;
        if (fds[0].revents & POLLIN) {
            unsigned char buffer[512];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                // Stamped as the kernel hands them over: a device tells no byte's own moment,
                // and the bytes of one read came no later than this.
                const base::Nanos arrived = base::MonotonicNow();
                base::MutexLock lock(mutex_);
                TakeBytesLocked(buffer, static_cast<std::size_t>(n), arrived);
                fire = true;
            } else {
                usleep(10000);  // the other side of a pseudo-terminal is closed
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            usleep(10000);
        }
        if (modemLines_) {
            bool gone = false;
            unsigned inputs = QueryInputs(fd_, &gone);
            base::MutexLock lock(mutex_);
            if (inputs != lastInputs_) {
                lastInputs_ = inputs;
                fire = true;
            }
        }
        std::function<void()> notify;
        if (fire) {
            base::MutexLock lock(mutex_);
            notify = notify_;
        }
        if (notify) notify();
    }
}

// With PARMRK the kernel marks a received error as 0xFF 0x00 x (a break as 0xFF 0x00 0x00) and
// doubles a real 0xFF.
void DeviceLine::TakeBytesLocked(const unsigned char* data, std::size_t size, base::Nanos arrived) {
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        switch (markState_) {
            case 0:
                if (b == 0xFF)
                    markState_ = 1;
                else
                    input_.Push({b, kRxOk}, arrived);
                break;
            case 1:
                if (b == 0x00) {
                    markState_ = 2;
                } else {
                    input_.Push({0xFF, kRxOk}, arrived);
                    if (b != 0xFF) input_.Push({b, kRxOk}, arrived);
                    markState_ = 0;
                }
                break;
            default:
                if (b == 0x00)
                    input_.Push({0, kRxBreak}, arrived);
                else
                    input_.Push({b, settings_.parity != 'N' ? kRxParity : kRxFraming}, arrived);
                markState_ = 0;
                break;
        }
    }
}

void DeviceLine::ApplyLocked(const LineSettings& settings) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    cfmakeraw(&t);
    // CLOCAL: carrier is the caller's to watch (through ModemInputs); without it the kernel
    // would hang the line up when the modem drops DCD. No hardware flow control: the
    // stand-ins' drivers do their own.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cflag &= ~(CRTSCTS | HUPCL | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (settings.dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    switch (settings.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'M':
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag |= PARMRK;
    if (settings.parity != 'N') t.c_iflag |= INPCK;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t speed = SpeedCode(settings.rate);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd_, TCSANOW, &t);
    settings_ = settings;
}

void DeviceLine::Write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;  // the device is gone; nothing more can be sent
        }
    }
}

void DeviceLine::SetDtr(bool on) {
    int bit = TIOCM_DTR;
    if (modemLines_) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void DeviceLine::SetRts(bool on) {
    int bit = TIOCM_RTS;
    if (modemLines_) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void DeviceLine::SetBreak(bool on) {
    ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

// Asked of the device each time, with modem lines or without: a device that had none (a
// pseudo-terminal) can still go (its other side closed).
unsigned DeviceLine::ModemInputs() {
    bool gone = false;
    unsigned inputs = QueryInputs(fd_, &gone);
    return gone || modemLines_ ? inputs : kNoModemLines;
}

bool DeviceLine::Gone() {
    bool gone = false;
    QueryInputs(fd_, &gone);
    return gone;
}

std::size_t DeviceLine::OutputCount() {
    int n = 0;
    if (ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

void DeviceLine::FlushInput() {
    base::MutexLock lock(mutex_);
    tcflush(fd_, TCIFLUSH);
    input_.Clear();
    markState_ = 0;
}

void DeviceLine::FlushOutput() {
    tcflush(fd_, TCOFLUSH);
}

}  // namespace host
