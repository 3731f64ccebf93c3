#include "teletick/program/call.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "teletick/program/call_failure.h"
#include "teletick/program/call_summary.h"
#include "teletick/program/correction.h"
#include "teletick/program/european_code.h"
#include "teletick/program/exit_status.h"
#include "teletick/program/live_modem.h"
#include "teletick/program/system.h"
#include "teletick/support/error.h"
#include "teletick/support/timer.h"

namespace {

constexpr int kEsc = 27;
constexpr int kMarkersBeforeCapture = 10;
constexpr int kMostCaptured = 100;
constexpr int kEndPause = 550;
constexpr int kCallFailed = kExitCallFailed;
// The service ends a line every second (every other second at 300 bit/s).
constexpr TimerMs kLineGap = 3000;
// How often the line is asked whether it is gone: often enough to end at once as a person
// sees it, seldom enough to cost the marker's timing nothing.
constexpr TimerMs kLineCheckMs = 200;
// How long the last sample may still be on its way to a time daemon after the end sequence:
// it waits a tenth of a second for a setting after it, and then at most 2 s for room.
constexpr TimerMs kLastSampleMs = 5000;
// A European line's CR follows its marker within a character time; one that has not come by
// then never will (the line was cut).
constexpr TimerMs kLineEndMs = 250;

enum class Outcome { kGoOn, kEsc, kFailed };

// What ends a call other than its time code: Esc at the console (any other key is read and
// dropped); a line that is gone for good, with a console or not, since nothing more can come
// on it; and, when nobody may be there to press it, the modem's words for a failed call
// (only once standard input has ended) and the time limit.
class CallEnd {
  public:
    // Made before the dial, so that the line's signals are seen before anything can end them.
    CallEnd(LoggingModem& modem, const std::string& limitSetting)
        : modem(modem),
          limitSetting(limitSetting),
          lineCheck(kLineCheckMs),
          lineSeen(!modem.LineGone()) {}

    Outcome Look(int c) {
        if (lineCheck.Expired()) {
            lineCheck.Set(kLineCheckMs);
            // Only a line that has shown a signal can be lost: one that never does (a cable
            // with no modem lines wired) is no sign of anything.
            if (!modem.LineGone()) {
                lineSeen = true;
            } else if (lineSeen) {
                failure = CallFailure::kLineGone;
                return Outcome::kFailed;
            }
        }
        bool ended = ConsoleEnded();
        if (c != -1) {
            heard = true;
            lastShown = c;
            CallFailure said = words.Feed(c);
            if (said != CallFailure::kNone && ended) {
                failure = said;
                return Outcome::kFailed;
            }
        }
        if (KeyWaiting() && ReadKey() == kEsc) return Outcome::kEsc;
        long limit = CallLimitSeconds(limitSetting, ended);
        if (limit > 0 && clock.Seconds() >= limit) {
            failure = heard ? CallFailure::kTimeOut : CallFailure::kNoReply;
            limitSeconds = limit;
            return Outcome::kFailed;
        }
        return Outcome::kGoOn;
    }

    // The reason line without the program's name prefixed; empty when the call did not fail.
    std::string Reason() const {
        if (failure == CallFailure::kNone) return "";
        char text[160];
        if (failure == CallFailure::kTimeOut)
            std::snprintf(text, sizeof text,
                          "teletick: no time code within %ld s (TELETICK_TIMEOUT)", limitSeconds);
        else if (failure == CallFailure::kNoReply)
            std::snprintf(text, sizeof text,
                          "teletick: no reply on the line within %ld s (TELETICK_TIMEOUT): nothing "
                          "came back after the dial command; is a modem there?",
                          limitSeconds);
        else
            std::snprintf(text, sizeof text, "teletick: %s", FailureText(failure));
        return text;
    }

    // The last received byte, which the screen shows last.
    int LastShown() const { return lastShown; }

    // The line itself is gone: no other number can be reached on it.
    bool LineLost() const { return failure == CallFailure::kLineGone; }

  private:
    LoggingModem& modem;
    const std::string& limitSetting;
    Timer lineCheck;
    bool lineSeen;
    ResultWords words;
    CallClock clock;
    CallFailure failure = CallFailure::kNone;
    long limitSeconds = 0;
    // A modem echoes the dial command and answers within a fraction of a second; silence
    // after it points at the line, not the call.
    bool heard = false;
    int lastShown = '\n';  // the dialling message ends its line
};

// Waits for the service's '#', sending each '*' straight back.
// lineBefore keeps the text since the last line feed (bounded), so that on return it holds
// the line that the marker closed.
Outcome AwaitMarker(LoggingModem& modem, CaptureBuffer& lineBefore, CallEnd& end) {
    int markers = 0;
    int kept = 0;
    for (;;) {
        int c = modem.ReadByte();
        if (c != -1) {
            if (c == '\n') {
                std::memset(lineBefore, 0, sizeof lineBefore);
                kept = 0;
            } else if (c != '\0' && kept < kMostCaptured) {
                lineBefore[kept++] = static_cast<char>(c);
            }
            if (c == '*') {
                modem.Put('*');
                ++markers;
            }
            std::putchar(c);
        }
        if (Outcome o = end.Look(c); o != Outcome::kGoOn) return o;
        if (modem.TakeMatch() || markers > kMarkersBeforeCapture) return Outcome::kGoOn;
    }
}

// Captures up to the next marker or 100 characters.
Outcome CaptureLine(LoggingModem& modem, CaptureBuffer& capture, CallEnd& end) {
    int n = 0;
    for (;;) {
        int c = modem.ReadByte();
        if (c != -1) {
            capture[n++] = static_cast<char>(c);
            std::putchar(c);
        }
        if (Outcome o = end.Look(c); o != Outcome::kGoOn) return o;
        if (c == '#' || c == '*' || n >= kMostCaptured) return Outcome::kGoOn;
    }
}

// A European line's second begins as the CR after its marker ends, one character time after
// the marker at the line's rate: the arrival of the byte after the marker is the moment to set.
// No timer of the DOS program measures a character time (a tick is 55 ms); the byte is exact.
// The console is looked at as in the phases (Esc ends the call), where a PC idles until the
// next interrupt.
enum class LineEnd { kCame, kCut, kEsc };
LineEnd AwaitSecondStart(LoggingModem& modem) {
    Timer wait(kLineEndMs);
    for (;;) {
        int c = modem.ReadByte();
        if (c != -1) {
            std::putchar(c);
            return LineEnd::kCame;
        }
        if (KeyWaiting() && ReadKey() == kEsc) return LineEnd::kEsc;
        if (wait.Expired()) return LineEnd::kCut;
    }
}

// A time daemon takes one sample per setting and trusts a new source only after several: stay
// on the line for the service's next calibrated lines and set the clock from each, without a
// further report. A line closed by '*' is not calibrated: its marker goes back, as in the
// first phase, and the line is not used. Ends after wanted lines, at Esc, at a modem word
// (the service hung up), or when no line has ended for kLineGap. Returns the lines set from;
// *shown the last byte it showed, '\n' when none.
int TakeFurtherLines(LoggingModem& modem, const Settings& settings, const CaptureBuffer& first,
                     int wanted, int* shown) {
    CaptureBuffer before, line = {};
    std::memcpy(before, first, sizeof before);
    // A European line closed by '#' is set from when the byte after its marker comes.
    CaptureBuffer closed = {}, closedBefore = {};
    bool awaiting = false;
    Timer lineEnd(kLineEndMs);
    int n = 0;
    ResultWords words;
    Timer gap(kLineGap);
    int taken = 0;
    *shown = '\n';
    while (taken < wanted) {
        int c = modem.ReadByte();
        if (c != -1 && awaiting) {
            awaiting = false;
            if (!lineEnd.Expired() && SetClockFromLine(closed, settings, closedBefore)) ++taken;
        }
        if (c != -1) {
            std::putchar(c);
            *shown = c;
            if (words.Feed(c) != CallFailure::kNone) break;
            if (c == '*') modem.Put('*');
            if (c == '\n') {
                std::memset(line, 0, sizeof line);
                n = 0;
            } else if (n < kMostCaptured) {
                line[n++] = static_cast<char>(c);
            }
            if (c == '#' && SecondBeginsAfterTheMarker(line)) {
                std::memcpy(closed, line, sizeof closed);
                std::memcpy(closedBefore, before, sizeof closedBefore);
                awaiting = true;
                lineEnd.Set(kLineEndMs);
            } else if (c == '#' && SetClockFromLine(line, settings, before)) {
                ++taken;
            }
            if (c == '#' || c == '*') {
                std::memcpy(before, line, sizeof before);
                std::memset(line, 0, sizeof line);
                n = 0;
                gap.Set(kLineGap);
            }
        }
        if (KeyWaiting() && ReadKey() == kEsc) break;
        if (gap.Expired()) break;
    }
    return taken;
}

// Whether the clock's settings go to a time daemon as samples.
bool ToTimeDaemon() {
    long taken = 0;
    bool waiting = false;
    return DaemonSamples(taken, waiting);
}

// A run that hands the time to a daemon has set nothing unless a sample reached it: waits for
// the last one still on its way, then the reason when none did; empty when one did, or when the
// clock is the system's own. handed: the settings the call made.
std::string NoSampleReason(int handed) {
    long taken = 0;
    bool waiting = false;
    if (!DaemonSamples(taken, waiting)) return "";
    for (Timer last(kLastSampleMs); waiting && !last.Expired();) DaemonSamples(taken, waiting);
    if (taken > 0) return "";
    if (handed == 0)
        return "teletick: no sample reached the time daemon: the service sent no calibrated line";
    char text[96];
    std::snprintf(
        text, sizeof text,
        "teletick: no sample reached the time daemon: it took none of the %d handed to it", handed);
    return text;
}

// One call to one number. unattendedFailure: it failed before its time code with nobody at
// the console, on a line that is still there, so another number may be tried.
int CallOnce(const Settings& settings, const std::string& number, bool& unattendedFailure) {
    int code = 0;
    int handed = 0;
    std::string reason;
    std::string summary;
    {
        LiveModem live(settings.port);
        LoggingModem& modem = *live;
        if (settings.logPath) modem.Open(settings.logPath->c_str());
        modem.RaiseDTR();
        std::printf("Dialing for NIST Telephone Time Service.  Hit Esc key to abort.\n");
        CallEnd end(modem, settings.timeoutSetting);
        modem.Dial(number.c_str(), 1);
        modem.SetWatch("#", 0);

        CaptureBuffer lineBefore = {};
        Outcome outcome = AwaitMarker(modem, lineBefore, end);
        if (outcome == Outcome::kGoOn) {
            CaptureBuffer capture = {};
            outcome = CaptureLine(modem, capture, end);
            LineEnd lineEnd = LineEnd::kCame;
            if (outcome == Outcome::kGoOn && SecondBeginsAfterTheMarker(capture))
                lineEnd = AwaitSecondStart(modem);
            if (lineEnd == LineEnd::kEsc) {
                outcome = Outcome::kEsc;
            } else if (lineEnd == LineEnd::kCut) {
                code = RefuseWithoutLineEnd(modem);
            } else if (outcome == Outcome::kGoOn) {
                // One reading of the clock before the setting, for the summary's step and the
                // report alike: each reading is time between the marker and the setting.
                std::tm clockBefore{};
                int hundredths = 0;
                const bool readable = ReadSystemClock(clockBefore, hundredths);
                const TimeStamp before(readable, clockBefore);
                CallSummary said;
                said.ClockBeforeSetting(readable, clockBefore, hundredths);
                std::time_t setTo = 0;
                // A line the eleventh '*' let through, not closed by '#', is not calibrated: the
                // clock may take it, as it always has, but a daemon takes no sample of it.
                std::size_t length = strnlen(capture, sizeof capture);
                bool calibrated = length > 0 && capture[length - 1] == '#';
                Settings reportOnly = settings;
                reportOnly.setClock = false;
                bool skip = settings.setClock && !calibrated && ToTimeDaemon();
                code = DecodeAndReport(capture, skip ? reportOnly : settings, modem, &lineBefore,
                                       &setTo, &before);
                if (code == 0 && ConsoleEnded())
                    summary = said.Line(capture, setTo,
                                        SettingGoesTo(AskClockKeeper(), settings.setClock));
                handed = code == 0 && settings.setClock && !skip ? 1 : 0;
                int lines = settings.setClock && code == 0 ? ClockLines() : 1;
                if (lines - handed > 0 && (lines > 1 || skip)) {
                    int shown = '\n';
                    handed += TakeFurtherLines(modem, settings, capture, lines - handed, &shown);
                    // The journal's line starts a line of its own, after the last time code's.
                    if (shown != '\n') std::putchar('\n');
                }
            }
        }

        modem.SendBreak(kEndPause);
        modem.DropDTR();
        for (int i = 0; i < 3; ++i) modem.Delay(kEndPause);
        if (outcome == Outcome::kFailed) {
            reason = end.Reason();
            if (modem.IsOpen()) std::fprintf(modem.Stream(), "\n%s\n", reason.c_str());
            code = kCallFailed;
            unattendedFailure = ConsoleEnded() && !end.LineLost();
            // The modem's word ends with its CR: the reason starts a line of its own where
            // the screen and the reason meet (a journal, a terminal).
            if (end.LastShown() != '\n') std::putchar('\n');
        } else if (code == 0 && settings.setClock) {
            reason = NoSampleReason(handed);
            if (!reason.empty()) {
                if (modem.IsOpen()) std::fprintf(modem.Stream(), "\n%s\n", reason.c_str());
                code = kExitFault;
                summary.clear();
                std::putchar('\n');
            }
        }
    }
    // The call is over and the port put back: then the reason, as the last word of the run.
    std::fflush(stdout);
    if (!reason.empty()) Error(reason.c_str(), "", "\n", 0);
    if (!summary.empty()) std::printf("%s\n", summary.c_str());
    return code;
}

}  // namespace

int RunCall(const Settings& settings) {
    int code = 0;
    for (std::size_t i = 0; i <= settings.furtherNumbers.size(); ++i) {
        const std::string& number = i == 0 ? settings.number : settings.furtherNumbers[i - 1];
        if (i > 0) {
            std::string next = "teletick: calling the next number, " + number;
            Error(next.c_str(), "", "\n", 0);
        }
        bool unattendedFailure = false;
        code = CallOnce(settings, number, unattendedFailure);
        if (!unattendedFailure) break;
    }
    return code;
}
