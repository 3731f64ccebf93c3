// DosQuerySysInfo: only the millisecond counter, which is all the program reads.
#include <atomic>

#include "base/clocks.h"
#include "interfaces/os2.h"
#include "platform/os2/ms_count.h"
#include "platform/os2/threads.h"

namespace os2 {

namespace {
std::atomic<ULONG> shift{0};
}

void ShiftMsCount(ULONG by) {
    shift.fetch_add(by);
}

ULONG MsCount() {
    // Milliseconds since the host started, on the monotonic clock, kept in 32 bits: wraps after
    // about 49.7 days, as OS/2's counter does.
    auto ms = static_cast<std::uint64_t>(base::MonotonicNow() / base::kNanosPerMs);
    return static_cast<ULONG>(ms) + shift.load();
}

}  // namespace os2

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
    os2::CheckKill();
    if (iStart != QSV_MS_COUNT || iLast != QSV_MS_COUNT || pBuf == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (cbBuf < sizeof(ULONG)) {
        return ERROR_BUFFER_OVERFLOW;
    }
    *static_cast<ULONG*>(pBuf) = os2::MsCount();
    return NO_ERROR;
}
