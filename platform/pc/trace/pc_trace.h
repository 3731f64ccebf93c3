// The machine's events, one a line, in the far end's trace format and clock: "TIME EVENT
// VALUE...", TIME the host's real time in seconds since 1970 with six decimals, read once as
// the process began and carried on by the monotonic clock (base::ProcessClock), so that a step
// of the host's clock moves no event and the two traces merge by sorting. For example "... com1 in
// LSR 60", "... irq4 ack",
// "... int 0C enter".
//
// Recording takes no lock, allocates nothing and calls nothing but the clock, so it may be
// done from an interrupt handler while the stopped main line holds anything. Records go into
// a fixed ring that a thread of the trace drains to the file; when the ring is full, records
// are counted and dropped, never waited for.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace pc {

class PcTrace {
  public:
    // Null, with *error set to one line, when the file cannot be made.
    static std::unique_ptr<PcTrace> Open(const std::string& path, std::string* error);
    ~PcTrace();  // writes what was recorded, then closes
    PcTrace(const PcTrace&) = delete;
    PcTrace& operator=(const PcTrace&) = delete;

    // "comN in REG XX" or "comN out REG XX"; reg is a name that lives for the program.
    void Uart(int com, bool write, const char* reg, std::uint8_t value);
    // "irqN WHAT" (raise, ack, eoi, spurious).
    void Irq(int irq, const char* what);
    // "int XX WHAT" (enter, iret).
    void Interrupt(int vector, const char* what);
    // A line of its own (at most kTextSize - 1 characters), for what is not on a handler's
    // path, such as the losses at exit.
    void Text(const std::string& text);

    // From now on only Text lines are kept, so that what is written at exit stays the trace's
    // last word while the timer still ticks.
    void Seal() { sealed_.store(true); }
    // Returns once everything recorded before the call is in the file.
    void Flush();
    // Records that did not fit into the ring.
    std::uint64_t Dropped() const { return dropped_.load(); }

    static constexpr std::size_t kTextSize = 56;

  private:
    enum class Kind : std::uint8_t { kUartIn, kUartOut, kIrq, kInterrupt, kText, kSkip };
    struct Record {
        std::int64_t ns;  // the process's carried clock
        Kind kind;
        std::uint8_t number;
        std::uint8_t value;
        const char* name;
        char text[kTextSize];
    };
    struct Slot {
        std::atomic<std::uint64_t> sequence;
        Record record;
    };
    static constexpr std::size_t kSlots = 1 << 14;

    explicit PcTrace(std::FILE* file);
    // Fills a slot with fill(record) if one is free; counts a drop otherwise. An event after
    // Seal fills its slot with nothing.
    template <typename F>
    void Put(F fill, bool event = true);
    void Run();
    bool DrainOnce();
    void Write(const Record& r);

    std::FILE* file_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<std::uint64_t> tail_{0};  // next slot to fill
    std::uint64_t head_ = 0;              // next slot to write; the writer's own
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> sealed_{false};
    std::thread writer_;
};

}  // namespace pc
