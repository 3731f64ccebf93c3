// The device back end of a serial line: a serial device (or a pseudo-terminal) in raw mode,
// held exclusively under its UUCP lock file, its settings and modem lines put back and the
// lock removed on close.
#pragma once
#include <termios.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clocks.h"
#include "base/thread_annotations.h"
#include "platform/host/lines/line_core.h"
#include "platform/host/locks/line_lock.h"

namespace host {

class DeviceLine : public QueuedLine {
  public:
    // Null with *error ("cannot open PATH: why", "PATH is in use", ...) on failure; errno is
    // EBUSY when another program has the line. Its lock file goes in lockDir (LineLock).
    static std::unique_ptr<DeviceLine> Open(const std::string& path, const std::string& lockDir,
                                            std::string* error);
    ~DeviceLine() override;

    void Write(const std::uint8_t* data, std::size_t size) override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    void SetBreak(bool on) override;
    // Every input off once the device is gone (the query fails other than as one the device
    // does not know); a device without modem lines reads as carrier, DSR and CTS on.
    unsigned ModemInputs() override;
    bool Gone() override;
    std::size_t OutputCount() override;
    void FlushInput() override;
    void FlushOutput() override;

    // Whether the device has modem lines (a pseudo-terminal has none).
    bool HasModemLines() const { return modemLines_; }

  private:
    DeviceLine(int fd, std::string path, const termios& saved, int savedModem, bool modemLines,
               std::unique_ptr<LineLock> lock);
    void Run();
    // The bytes of one read, each arrived at that monotonic moment.
    void TakeBytesLocked(const unsigned char* data, std::size_t size, base::Nanos arrived)
        REQUIRES(mutex_);
    void ApplyLocked(const LineSettings& settings) override REQUIRES(mutex_);

    int fd_;
    std::string path_;  // for messages
    termios saved_;
    int savedModem_;
    bool modemLines_;
    int restoreId_ = 0;
    int wake_[2] = {-1, -1};

    // Under the line's lock, with the settings and the notify.
    int markState_ GUARDED_BY(mutex_) = 0;  // progress through a 0xFF 0x00 x error mark
    unsigned lastInputs_ GUARDED_BY(mutex_) = 0;
    std::thread reader_;
    std::unique_ptr<LineLock> lock_;  // destroyed after the device is closed
};

std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path, const std::string& lockDir,
                                           std::string* error);

}  // namespace host
