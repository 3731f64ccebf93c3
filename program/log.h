// The optional log file of a run: every received byte as it came, then the result lines.
// Opened for appending, so successive runs accumulate in one file.
#pragma once
#include <cstdio>

class Log {
  public:
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log();

    // A failure is reported as a warning; the run goes on without a log.
    void Open(const char* path);
    // Writes a byte 0..255 while the log is open and active; returns the value unchanged.
    int Put(int byte);
    std::FILE* Stream() const { return file; }
    bool IsOpen() const { return isOpen; }
    void Close();

  private:
    std::FILE* file = nullptr;
    bool isOpen = false;
    bool isActive = false;
    bool ownsFile = false;
};
