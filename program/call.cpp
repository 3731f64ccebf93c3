#include "program/call.h"

#include <cstdio>
#include <cstring>

#include "program/correction.h"
#include "program/live_modem.h"
#include "program/system.h"

namespace {

constexpr int kEsc = 27;
constexpr int kMarkersBeforeCapture = 10;
constexpr int kMostCaptured = 100;
constexpr int kEndPause = 550;

// Esc at the console aborts the call; any other key is read and dropped.
bool EscPressed() {
    if (!KeyWaiting()) return false;
    return ReadKey() == kEsc;
}

// Waits for the service's '#', sending each '*' straight back. False when Esc aborted.
// lineBefore keeps the text since the last line feed (bounded), so that on return it holds
// the line that the marker closed.
bool AwaitMarker(LoggingModem& modem, CaptureBuffer& lineBefore) {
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
        if (EscPressed()) return false;
        if (modem.TakeMatch() || markers > kMarkersBeforeCapture) return true;
    }
}

// Captures up to the next marker or 100 characters. False when Esc aborted.
bool CaptureLine(LoggingModem& modem, CaptureBuffer& capture) {
    int n = 0;
    for (;;) {
        int c = modem.ReadByte();
        if (c != -1) {
            capture[n++] = static_cast<char>(c);
            std::putchar(c);
        }
        if (EscPressed()) return false;
        if (c == '#' || c == '*' || n >= kMostCaptured) return true;
    }
}

}  // namespace

int RunCall(const Settings& settings) {
    int code = 0;
    LiveModem live(settings.port);
    LoggingModem& modem = *live;
    if (settings.logPath) modem.Open(settings.logPath->c_str());
    modem.RaiseDTR();
    std::printf("Dialing for NIST Telephone Time Service.  Hit Esc key to abort.\n");
    modem.Dial(settings.number.c_str(), 1);
    modem.SetWatch("#", 0);

    CaptureBuffer lineBefore = {};
    if (AwaitMarker(modem, lineBefore)) {
        CaptureBuffer capture = {};
        if (CaptureLine(modem, capture))
            code = DecodeAndReport(capture, settings, modem, &lineBefore);
    }

    modem.SendBreak(kEndPause);
    modem.DropDTR();
    for (int i = 0; i < 3; ++i) modem.Delay(kEndPause);
    std::fflush(stdout);
    return code;
}
