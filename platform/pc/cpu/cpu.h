// The CPU's interrupt flag and the taking of hardware interrupts. The main line runs on its
// own threads; hardware interrupt handlers run on one interrupt thread, one at a time, and
// never while the flag is clear. Since the main line is not stopped while a handler runs,
// clearing the flag from the main line first waits for a running handler to return: the
// main line can never be inside a critical section while a handler runs, as on one CPU.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/pc/chips/pic.h"

namespace pc {

class Cpu {
  public:
    // Runs the handler of an acknowledged request (its vector is pic.VectorFor(irq)).
    using Deliver = std::function<void(int irq)>;

    Cpu(Pic& pic, Deliver deliver);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    void Start();  // the interrupt thread; the flag is set at start, as DOS runs a program

    // CLI and STI. On the interrupt thread they only change the flag (a handler cannot
    // wait for itself); elsewhere CLI waits until no handler is running.
    void Disable();
    void Enable();
    bool InterruptsEnabled() const;
    bool OnInterruptThread() const;

    // Runs a program handler as INT does: the flag cleared for it and put back after, as
    // IRET pops it. CallSaved keeps the flag as it is on entry (a chained far call after
    // PUSHF) and puts it back after.
    void CallAsInterrupt(void (*handler)());
    void CallSaved(void (*handler)());

    // Rests the calling thread until the next hardware interrupt handler has returned, or
    // max has passed. Returns at once on the interrupt thread.
    void Halt(std::chrono::microseconds max);
    // As Halt, but also ends when fd (if not -1) turns readable: a rest that a key can end.
    void HaltOrReadable(int fd, std::chrono::microseconds max);
    std::uint64_t HandlersFinished() const;

    // Something changed at the 8259; a request may be deliverable.
    void Poke();

  private:
    void SetFlag(bool on);
    void Run();
    int FinishedFd();

    Pic& pic_;
    Deliver deliver_;
    mutable std::mutex mutex_;
    std::condition_variable wakeInterrupt_;  // the interrupt thread waits here
    std::condition_variable handlerDone_;    // CLI and Halt wait here
    bool flag_ = true;
    bool running_ = false;  // a hardware handler is running
    int clearing_ = 0;      // main-line CLIs waiting for a handler to end; they go first
    std::uint64_t finished_ = 0;
    std::uint64_t haltSeen_ = 0;  // finished_ when the main line last rested
    int finishedFd_ = -1;         // eventfd counting finished handlers, made on first use
    int looksBeforeRest_ = 0;     // HaltOrReadable calls still answered at once
    static constexpr int kLooksAfterInterrupt = 24;  // a FIFO's 16 and to spare
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace pc
