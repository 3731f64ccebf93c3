// A pseudo-terminal for a test: the test holds the master, the code under test opens the
// slave by its path.
#pragma once
#include <chrono>
#include <string>

class Pty {
  public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& slavePath() const { return slavePath_; }

    void Write(const std::string& bytes);
    // Reads until count bytes have come or the time-out passes.
    std::string Read(std::size_t count, std::chrono::milliseconds timeout);
    void Drain();

  private:
    int master_ = -1;
    std::string slavePath_;
};
