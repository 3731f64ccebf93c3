// The far end's event trace: "TIME EVENT [VALUE]" lines, TIME the host's real time in seconds
// since 1970 with six decimals.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/options.h"

namespace sim {

class Trace {
  public:
    // Appends to path (several calls of one process share a file); null with *error when the
    // file cannot be opened.
    static std::unique_ptr<Trace> Open(const std::string& path, std::string* error);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Events may be recorded ahead of their time (a byte's last bit is known to leave later
    // than it is queued); they are written once the clock has passed them, in time order.
    void Record(Nanos when, const char* event, const std::string& value = std::string());
    void Flush(Nanos now);  // writes everything up to now
    void FlushAll();

  private:
    struct Event {
        Nanos when;
        unsigned long order;
        std::string text;
    };
    explicit Trace(std::FILE* file) : file_(file) {}
    void WriteUpTo(Nanos limit);

    std::FILE* file_;
    std::vector<Event> pending_;  // kept sorted by (when, order)
    unsigned long order_ = 0;
};

}  // namespace sim
