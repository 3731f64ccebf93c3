// The OS/2 control-program and keyboard calls the OS/2 program makes, with OS/2's names,
// types, packet layouts and return-code numbers. System code of the OS/2 program includes
// only this header of its stand-in.
#pragma once
#include <cstdint>

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL32 = std::uint32_t;
using APIRET = ULONG;
using PVOID = void*;
using PULONG = ULONG*;
using PSZ = char*;
using PCSZ = const char*;
using HFILE = ULONG;
using PHFILE = HFILE*;
using TID = ULONG;
using PTID = TID*;
using HKBD = USHORT;

constexpr APIRET NO_ERROR = 0;

// DosQuerySysInfo
constexpr ULONG QSV_MS_COUNT = 14;
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

// DosGetDateTime / DosSetDateTime
#pragma pack(push, 1)
struct DATETIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR hundredths;
    UCHAR day;
    UCHAR month;
    USHORT year;
    SHORT timezone;  // minutes from UTC, -1 when undefined
    UCHAR weekday;   // 0 = Sunday
};
#pragma pack(pop)
using PDATETIME = DATETIME*;
APIRET DosGetDateTime(PDATETIME pdt);
APIRET DosSetDateTime(PDATETIME pdt);

// Keyboard subsystem
#pragma pack(push, 1)
struct KBDKEYINFO {
    UCHAR chChar;
    UCHAR chScan;
    UCHAR fbStatus;  // KBDTRF_FINAL_CHAR_IN when a character is there
    UCHAR bNlsShift;
    USHORT fsState;
    ULONG time;
};
#pragma pack(pop)
using PKBDKEYINFO = KBDKEYINFO*;
constexpr UCHAR KBDTRF_FINAL_CHAR_IN = 0x40;
constexpr USHORT IO_WAIT = 0;
constexpr USHORT IO_NOWAIT = 1;
USHORT KbdPeek(PKBDKEYINFO pkbci, HKBD hkbd);
USHORT KbdCharIn(PKBDKEYINFO pkbci, USHORT fWait, HKBD hkbd);

// The rest (DosOpen, DosClose, DosRead, DosWrite, DosDevIOCtl, threads) follows below.

// What the OS/2 program's runtime calls: the program's entry, defined by the program.
int ProgramEntry(int argc, char* argv[]);
