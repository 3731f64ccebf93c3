// The PC and DOS as the DOS program sees them: port I/O, the CPU's interrupt flag, software
// interrupts with a register block, far addresses, and the interrupt vector table behind
// INT 21h functions 25h and 35h. System code of the DOS program includes only this header of
// the emulated PC.
#pragma once
#include <cstdint>

// A real-mode far address: segment in the high word, offset in the low word. Null is 0.
using FarPtr = std::uint32_t;

constexpr FarPtr MK_FP(std::uint16_t seg, std::uint16_t off) {
    return (FarPtr(seg) << 16) | off;
}
constexpr std::uint16_t FP_SEG(FarPtr p) {
    return std::uint16_t(p >> 16);
}
constexpr std::uint16_t FP_OFF(FarPtr p) {
    return std::uint16_t(p & 0xFFFF);
}

// The register block of int86/int86x, laid out as DOS compilers lay it out.
struct WORDREGS {
    std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
    std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
    WORDREGS x;
    BYTEREGS h;
};
struct SREGS {
    std::uint16_t es, cs, ss, ds;
};

// Software interrupt: runs the handler at vector intno on the caller's thread, with the
// interrupt flag as the caller left it. Returns out->x.ax. in and out may be the same block.
int int86(int intno, REGS* in, REGS* out);
int int86x(int intno, REGS* in, REGS* out, SREGS* segs);
void segread(SREGS* segs);  // the program's segment registers

// Port I/O: each access reaches one device register; unclaimed ports read FFh.
std::uint8_t inp(std::uint16_t port);
std::uint8_t outp(std::uint16_t port, std::uint8_t value);  // returns value

// CLI and STI: clear and set the interrupt flag (not nested). While it is clear no hardware
// interrupt handler starts.
void disable();
void enable();

// A handler of the program: entered with the interrupt flag clear, returns as with IRET.
using InterruptHandler = void (*)();

// The code address of a handler of the program, to be put into a vector (INT 21h, AH=25h,
// DS:DX). The same function always has the same address.
FarPtr CodeAddress(InterruptHandler handler);
// Calls the handler at a far code address as an interrupt handler (flags pushed, far call):
// how a hook chains to the handler it replaced. Null does nothing.
void CallInterruptHandler(FarPtr address);

// The far address of a buffer of the program, as DOS and resident drivers see it (ES:DI and
// the like), and back. The buffer must outlive the use of its address.
FarPtr DataAddress(void* p);
void* DataPointer(FarPtr address);

// The clock's resident service on the multiplex interrupt (INT 2Fh, AH = kClockMultiplex): what
// stands behind the computer's clock, which may hand its settings to a time daemon. On a DOS
// without it the installation check comes back with AL unchanged (00h), as for any multiplex
// number nobody answers.
//   AL = 00h, installation check: AL = FFh, BX = kClockSignature, CX = the time-code lines a
//            call should hand over, one sample each (0 when the clock is no daemon's; 0 or 1:
//            one line).
//   AL = 01h, BL = the time code's leap warning (0, 1 insert, 2 delete) for the settings of
//            the clock that follow (INT 21h 2Bh/2Dh): AL = 00h.
//   AL = 02h, what the daemon made of the settings so far: CX = the samples it took, DL = 1
//            while one is still on its way to it, else 0; AL = 00h. Zeros when the clock is
//            no daemon's.
//   AL = 03h, where the clock's settings go, for a line that says so: ES:DI = a buffer of CX
//            bytes: AL = FFh, BL = one of kClockKeeper*, and the keeper's name in the buffer,
//            zero-terminated and cut to fit (the clock file's path; the daemon's "sock:PATH"
//            or "shm:N"; empty for the system clock).
//   AL = 05h, BL = what the run means to do with the clock (kClockUseRead, kClockUseSet),
//            asked before anything is dialled: AL = FFh, BL = one of kClockAnswer*. The service
//            has told the reason of any answer but kClockAnswerFine, for the run to end on.
inline constexpr std::uint8_t kClockMultiplex = 0xD7;
inline constexpr std::uint16_t kClockSignature = 0x544B;  // "TK"
inline constexpr std::uint8_t kClockSamplesFunction = 0x02;
inline constexpr std::uint8_t kClockKeeperFunction = 0x03;
inline constexpr std::uint8_t kClockKeeperSystem = 0;  // the system clock itself
inline constexpr std::uint8_t kClockKeeperFile = 1;    // a file that holds the clock
inline constexpr std::uint8_t kClockKeeperDaemon = 2;  // a time daemon, a sample each setting
inline constexpr std::uint8_t kClockUseFunction = 0x05;
inline constexpr std::uint8_t kClockUseRead = 1;            // a trial run: the clock is read
inline constexpr std::uint8_t kClockUseSet = 2;             // the clock is set
inline constexpr std::uint8_t kClockAnswerFine = 0;         // the clock serves the run
inline constexpr std::uint8_t kClockAnswerUnusable = 1;     // it cannot be used at all
inline constexpr std::uint8_t kClockAnswerNotSettable = 2;  // this run cannot set it, nor can a
                                                            // retry (a daemon keeps it, or the
                                                            // privilege is missing)

// The zone that the clock keeps its date and time in, told by the same service, apart from its
// clock's functions (a real DOS keeps its clock in no zone it knows of):
//   AL = 04h, ES:DI = a buffer of CX bytes: filled with the zone's ZONETABLE as far as it fits,
//            AX = the bytes filled.
// Each span holds its offset from its instant until the next span's; the first holds from the
// start of time.
inline constexpr std::uint8_t kClockZoneFunction = 0x04;
struct ZONESPAN {
    std::uint32_t from;    // seconds since 1980-01-01 00:00 universal time
    std::int32_t offset;   // seconds east of universal time
    char abbreviation[8];  // "CET", ended by a zero byte
};
inline constexpr int kZoneSpans = 640;
struct ZONETABLE {
    char name[128];  // how the computer names its zone ("TZ=Europe/Berlin"), ended by a zero byte
    char tz[128];    // the TZ value that names it for a program (":/etc/localtime")
    std::uint16_t count;  // spans held, 1 to kZoneSpans, in order
    ZONESPAN spans[kZoneSpans];
};

// What the DOS program's runtime calls: the program's entry, defined by the program.
int ProgramEntry(int argc, char* argv[]);
