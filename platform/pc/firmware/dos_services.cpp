#include "platform/pc/firmware/dos_services.h"

#include <chrono>
#include <cstdlib>

#include "platform/pc/firmware/dos_clock.h"
#include "platform/pc/firmware/dos_console.h"
#include "platform/pc/services.h"

namespace pc {

std::atomic<bool> DosServices::breakCheck_{false};

namespace {

constexpr std::uint16_t kZeroFlag = 0x0040;

// What a program polling for a key may rest when none is there. A key, a received byte and a
// timer tick each end the rest at once, so it delays nothing; it only bounds how long a
// program that polls for something else entirely waits between looks.
constexpr auto kStatusRest = std::chrono::milliseconds(10);

// The exit code of a program ended by the default Ctrl-C handler: not a normal run.
constexpr int kCtrlCExitCode = 1;

// A string for function 09h lies within one segment.
constexpr std::size_t kMaxString = 0x10000;

}  // namespace

void DosServices::DefaultInt23(REGS&, SREGS&) {
    std::exit(kCtrlCExitCode);
}

void DosServices::HandleCtrlC(const REGS& regs, const SREGS& segs) {
    DosConsole::Get().Write("^C\r\n", 4);
    // The handler sees the registers of the interrupted call; DOS then carries on with that
    // call as it was, so whatever the handler leaves in them is dropped.
    REGS in = regs;
    REGS out = regs;
    SREGS s = segs;
    int86x(0x23, &in, &out, &s);
}

void DosServices::CheckCtrlC(const REGS& regs, const SREGS& segs) {
    DosConsole& console = DosConsole::Get();
    while (console.PeekKey() == DosConsole::kCtrlC) {
        console.TakeKey();
        HandleCtrlC(regs, segs);
    }
}

void DosServices::ConsoleFunction(REGS& regs, SREGS& segs) {
    DosConsole& console = DosConsole::Get();
    switch (regs.h.ah) {
        case 0x01:  // input with echo
        case 0x08:  // input without echo
            for (;;) {
                int key = console.TakeKey();
                if (key == DosConsole::kCtrlC) {
                    HandleCtrlC(regs, segs);
                } else if (key >= 0) {
                    regs.h.al = static_cast<std::uint8_t>(key);
                    if (regs.h.ah == 0x01) console.Write(static_cast<char>(key));
                    return;
                } else {
                    console.WaitForKey();
                }
            }
        case 0x02:  // character output
            CheckCtrlC(regs, segs);
            console.Write(static_cast<char>(regs.h.dl));
            regs.h.al = regs.h.dl;
            return;
        case 0x06:  // direct console I/O: no Ctrl-C check
            if (regs.h.dl == 0xFF) {
                int key = console.TakeKey();
                if (key >= 0) {
                    regs.h.al = static_cast<std::uint8_t>(key);
                    regs.x.flags &= ~kZeroFlag;
                } else {
                    regs.h.al = 0;
                    regs.x.flags |= kZeroFlag;
                }
            } else {
                console.Write(static_cast<char>(regs.h.dl));
                regs.h.al = regs.h.dl;
            }
            return;
        case 0x07:  // direct input without echo: waits, no Ctrl-C check
            console.WaitForKey();
            regs.h.al = static_cast<std::uint8_t>(console.TakeKey());
            return;
        case 0x09: {  // $-terminated string at DS:DX
            CheckCtrlC(regs, segs);
            const char* text = static_cast<const char*>(DataPointer(MK_FP(segs.ds, regs.x.dx)));
            std::size_t size = 0;
            while (text && size < kMaxString && text[size] != '$') ++size;
            console.Write(text, size);
            regs.h.al = '$';
            return;
        }
        case 0x0B:  // console status
            CheckCtrlC(regs, segs);
            if (console.PeekKey() < 0) {
                HaltOrKey(kStatusRest);
                CheckCtrlC(regs, segs);
            }
            regs.h.al = console.PeekKey() >= 0 ? 0xFF : 0x00;
            return;
    }
}

void DosServices::ClockFunction(REGS& regs) {
    switch (regs.h.ah) {
        // An unreadable clock comes back with the carry flag set, which DOS itself never
        // does: this DOS's clock can fail, and a program must not take a guess for a time.
        case 0x2A: {
            bool ok = true;
            DosDate d = DosClock::Date(&ok);
            regs.x.cflag = ok ? 0 : 1;
            regs.x.cx = static_cast<std::uint16_t>(d.year);
            regs.h.dh = static_cast<std::uint8_t>(d.month);
            regs.h.dl = static_cast<std::uint8_t>(d.day);
            regs.h.al = static_cast<std::uint8_t>(d.weekday);
            return;
        }
        case 0x2B:
            regs.h.al = DosClock::SetDate(regs.x.cx, regs.h.dh, regs.h.dl) ? 0x00 : 0xFF;
            return;
        case 0x2C: {
            bool ok = true;
            DosTime t = DosClock::Time(&ok);
            regs.x.cflag = ok ? 0 : 1;
            regs.h.ch = static_cast<std::uint8_t>(t.hour);
            regs.h.cl = static_cast<std::uint8_t>(t.minute);
            regs.h.dh = static_cast<std::uint8_t>(t.second);
            regs.h.dl = static_cast<std::uint8_t>(t.hundredths);
            return;
        }
        case 0x2D:
            regs.h.al = DosClock::SetTime(regs.h.ch, regs.h.cl, regs.h.dh, regs.h.dl) ? 0x00 : 0xFF;
            return;
    }
}

// IOCTL for standard input only, which is the console: 00h device information (a character
// device, console input and output, bit 6 clear once its input has reached its end, as DOS
// reports the end of a device's input), 06h input status (FFh ready, 00h at its end or no key).
void DosServices::DeviceFunction(REGS& regs) {
    constexpr std::uint16_t kConsoleDevice = 0x8093, kNotAtEnd = 0x0040;
    constexpr std::uint16_t kInvalidFunction = 1, kInvalidHandle = 6;
    DosConsole& console = DosConsole::Get();
    auto fail = [&regs](std::uint16_t code) {
        regs.x.ax = code;
        regs.x.cflag = 1;
    };
    if (regs.h.al != 0x00 && regs.h.al != 0x06) return fail(kInvalidFunction);
    if (regs.x.bx != 0) return fail(kInvalidHandle);
    regs.x.cflag = 0;
    if (regs.h.al == 0x00) {
        regs.x.dx = console.InputEnded() ? kConsoleDevice : kConsoleDevice | kNotAtEnd;
        regs.x.ax = regs.x.dx;
    } else {
        regs.h.al = console.PeekKey() >= 0 ? 0xFF : 0x00;
    }
}

void DosServices::Int21(REGS& regs, SREGS& segs) {
    std::uint8_t function = regs.h.ah;
    // Console functions 01h-0Ch check for Ctrl-C themselves (except 06h and 07h); with BREAK
    // ON DOS also checks on entry to every other function but 33h, which it serves before
    // its usual entry.
    if (function > 0x0C && function != 0x33 && breakCheck_.load()) CheckCtrlC(regs, segs);

    switch (function) {
        case 0x01:
        case 0x02:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0B:
            ConsoleFunction(regs, segs);
            return;
        case 0x25:
            SetVector(regs.h.al, MK_FP(segs.ds, regs.x.dx));
            return;
        case 0x35: {
            FarPtr vector = GetVector(regs.h.al);
            segs.es = FP_SEG(vector);
            regs.x.bx = FP_OFF(vector);
            return;
        }
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
            ClockFunction(regs);
            return;
        case 0x44:
            DeviceFunction(regs);
            return;
        case 0x30:  // version 6.22, OEM FFh, no serial number
            regs.h.al = 6;
            regs.h.ah = 22;
            regs.h.bh = 0xFF;
            regs.h.bl = 0;
            regs.x.cx = 0;
            return;
        case 0x33:
            if (regs.h.al == 0x00) {
                regs.h.dl = breakCheck_.load() ? 1 : 0;
            } else if (regs.h.al == 0x01) {
                breakCheck_.store(regs.h.dl != 0);
            } else {
                regs.h.al = 0xFF;  // DOS's answer to a subfunction it does not have
            }
            return;
        case 0x4C:
            std::exit(regs.h.al);
    }
}

}  // namespace pc
