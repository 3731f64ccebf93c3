// The one line that an unattended call which worked leaves for the journal: the step in
// milliseconds, the line delay the service measured, and where the time went.
#pragma once
#include <ctime>
#include <string>

#include "teletick/program/system.h"
#include "teletick/program/time_code.h"

// The service's line delay (msADV) in tenths of a millisecond: the number just before
// "UTC(NIST)" on the last line of a capture, or a European line's delay in ms. False when the
// line has none.
bool LineDelayTenths(const CaptureBuffer& capture, long& tenths);

// Where a setting goes: to what the system says keeps its clock, when the run sets anything at
// all.
std::string SettingGoesTo(const ClockKeeper& keeper, bool setClock);

class CallSummary {
  public:
    // Reads the computer's clock to its hundredth: called as the capture ends, just before the
    // setting, so that the step keeps what the whole seconds of the report drop.
    void ClockBeforeSetting();
    // The same from a reading taken already (ReadSystemClock's, with its hundredths).
    void ClockBeforeSetting(bool readable, const std::tm& local, int hundredths);

    // "teletick: set the system clock: step +1234 ms, line delay 45.0 ms"; the step is the
    // time set minus the clock read before, "unknown" when that reading failed.
    std::string Line(const CaptureBuffer& capture, std::time_t setTo,
                     const std::string& goesTo) const;

  private:
    long long beforeMs = 0;
    bool known = false;
};
