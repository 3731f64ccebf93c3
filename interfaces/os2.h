// The OS/2 control-program and keyboard calls the OS/2 program makes, with OS/2's names,
// types, packet layouts and return-code numbers. System code of the OS/2 program includes
// only this header of its stand-in.
#pragma once
#include <cstdint>

using BYTE = std::uint8_t;
using CHAR = char;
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
// OS/2's thread argument is a ULONG, which holds an address there; here it must be as wide
// as an address to carry a start block.
using ULONG_PTR = std::uintptr_t;

constexpr APIRET NO_ERROR = 0;

// Return codes
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_INVALID_CATEGORY = 117;
constexpr APIRET ERROR_BUSY = 170;
constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;
constexpr APIRET ERROR_INVALID_THREADID = 309;
constexpr APIRET ERROR_TS_DATETIME = 327;
constexpr APIRET ERROR_KBD_DETACHED = 464;
constexpr APIRET ERROR_TIMEOUT = 640;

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
    SHORT timezone;  // minutes west of UTC (300 for EST), -1 when undefined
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

// DosOpen / DosClose / DosRead / DosWrite
struct EAOP2;
using PEAOP2 = EAOP2*;

constexpr ULONG FILE_NORMAL = 0x0000;

// pulAction answers
constexpr ULONG FILE_EXISTED = 0x0001;
constexpr ULONG FILE_CREATED = 0x0002;
constexpr ULONG FILE_TRUNCATED = 0x0003;

// fsOpenFlags
constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// fsOpenMode
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
APIRET DosClose(HFILE hFile);
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);

// DosDevIOCtl: categories and functions
constexpr ULONG IOCTL_ASYNC = 0x01;
constexpr ULONG IOCTL_GENERAL = 0x0B;

constexpr ULONG ASYNC_SETBAUDRATE = 0x41;
constexpr ULONG ASYNC_SETLINECTRL = 0x42;
constexpr ULONG ASYNC_SETBREAKOFF = 0x45;
constexpr ULONG ASYNC_SETMODEMCTRL = 0x46;
constexpr ULONG ASYNC_SETBREAKON = 0x4B;
constexpr ULONG ASYNC_SETDCBINFO = 0x53;
constexpr ULONG ASYNC_GETBAUDRATE = 0x61;
constexpr ULONG ASYNC_GETLINECTRL = 0x62;
constexpr ULONG ASYNC_GETMODEMOUTPUT = 0x66;
constexpr ULONG ASYNC_GETMODEMINPUT = 0x67;
constexpr ULONG ASYNC_GETINQUECOUNT = 0x68;
constexpr ULONG ASYNC_GETOUTQUECOUNT = 0x69;
constexpr ULONG ASYNC_GETDCBINFO = 0x73;

constexpr ULONG DEV_FLUSHINPUT = 0x01;
constexpr ULONG DEV_FLUSHOUTPUT = 0x02;

// The device control block. Natural alignment pads it to 12 bytes, the size passed.
struct DCBINFO {
    USHORT usWriteTimeout;  // hundredths of a second, counted from 0 (0 = .01 s)
    USHORT usReadTimeout;   // likewise
    BYTE fbCtlHndShake;
    BYTE fbFlowReplace;
    BYTE fbTimeout;
    BYTE bErrorReplacementChar;
    BYTE bBreakReplacementChar;
    BYTE bXONChar;
    BYTE bXOFFChar;
};
using PDCBINFO = DCBINFO*;

// fbCtlHndShake
constexpr BYTE MODE_DTR_CONTROL = 0x01;
constexpr BYTE MODE_DTR_HANDSHAKE = 0x02;
constexpr BYTE MODE_CTS_HANDSHAKE = 0x08;
constexpr BYTE MODE_DSR_HANDSHAKE = 0x10;
constexpr BYTE MODE_DCD_HANDSHAKE = 0x20;
constexpr BYTE MODE_DSR_SENSITIVITY = 0x40;

// fbFlowReplace
constexpr BYTE MODE_AUTO_TRANSMIT = 0x01;
constexpr BYTE MODE_AUTO_RECEIVE = 0x02;
constexpr BYTE MODE_ERROR_CHAR = 0x04;
constexpr BYTE MODE_NULL_STRIPPING = 0x08;
constexpr BYTE MODE_BREAK_CHAR = 0x10;
constexpr BYTE MODE_RTS_CONTROL = 0x40;
constexpr BYTE MODE_RTS_HANDSHAKE = 0x80;
constexpr BYTE MODE_TRANSMIT_TOGGLE = 0xC0;

// fbTimeout
constexpr BYTE MODE_NO_WRITE_TIMEOUT = 0x01;
constexpr BYTE MODE_READ_TIMEOUT = 0x02;
constexpr BYTE MODE_WAIT_READ_TIMEOUT = 0x04;
constexpr BYTE MODE_NOWAIT_READ_TIMEOUT = 0x06;

// Line characteristics: ASYNC_SETLINECTRL reads the first three bytes, ASYNC_GETLINECTRL
// answers all four.
struct LINECONTROL {
    BYTE bDataBits;    // 5 to 8
    BYTE bParity;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    BYTE bStopBits;    // 0 one, 1 one and a half, 2 two
    BYTE fTransBreak;  // 1 while a break is being sent
};
using PLINECONTROL = LINECONTROL*;

// ASYNC_SETMODEMCTRL: bits set in the on-mask go on, bits clear in the off-mask go off.
struct MODEMSTATUS {
    BYTE fbModemOn;
    BYTE fbModemOff;
};
using PMODEMSTATUS = MODEMSTATUS*;

// Modem control outputs (ASYNC_GETMODEMOUTPUT) and inputs (ASYNC_GETMODEMINPUT).
constexpr BYTE DTR_ON = 0x01;
constexpr BYTE RTS_ON = 0x02;
constexpr BYTE CTS_ON = 0x10;
constexpr BYTE DSR_ON = 0x20;
constexpr BYTE RI_ON = 0x40;
constexpr BYTE DCD_ON = 0x80;

// ASYNC_GETINQUECOUNT / ASYNC_GETOUTQUECOUNT
struct RXQUEUE {
    USHORT cch;  // characters waiting
    USHORT cb;   // size of the queue
};
using PRXQUEUE = RXQUEUE*;

// pcbParmLen and pcbDataLen carry the lengths passed in and the lengths answered out; either
// may be null.
APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                   PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);

// Threads
using PFNTHREAD = void (*)(ULONG_PTR);
constexpr ULONG CREATE_READY = 0;
constexpr ULONG STACK_SPARSE = 0;
constexpr ULONG STACK_COMMITTED = 2;

constexpr ULONG EXIT_THREAD = 0;
constexpr ULONG EXIT_PROCESS = 1;

constexpr ULONG DCWW_WAIT = 0;
constexpr ULONG DCWW_NOWAIT = 1;

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack);
// The thread ends at its next call into the system (any call of this header).
APIRET DosKillThread(TID tid);
// Waits for the thread *ptid to end (DCWW_WAIT) or tells whether it has (DCWW_NOWAIT:
// ERROR_THREAD_NOT_TERMINATED while it runs). *ptid 0 is not supported.
APIRET DosWaitThread(PTID ptid, ULONG option);
[[noreturn]] void DosExit(ULONG action, ULONG result);
APIRET DosSleep(ULONG msec);

// Named shared memory: DosGetNamedSharedMem gives access to a block another process made,
// ERROR_FILE_NOT_FOUND when nobody has made one of that name; DosFreeMem gives it up.
using PPVOID = void**;
constexpr ULONG PAG_READ = 0x0001;
constexpr ULONG PAG_WRITE = 0x0002;
constexpr APIRET ERROR_INVALID_ADDRESS = 487;
APIRET DosGetNamedSharedMem(PPVOID ppb, PCSZ pszName, ULONG flag);
APIRET DosFreeMem(PVOID pb);

// The block the clock's service publishes: what stands behind the computer's clock, which may
// hand its settings to a time daemon. Beside it the zone's block (below).
inline constexpr const char kClockServiceName[] = "\\SHAREMEM\\TELETICK\\CLOCK";
inline constexpr ULONG CLOCKKEEPER_SYSTEM = 0;        // the system clock itself
inline constexpr ULONG CLOCKKEEPER_FILE = 1;          // a file that holds the clock
inline constexpr ULONG CLOCKKEEPER_DAEMON = 2;        // a time daemon, a sample each setting
inline constexpr ULONG CLOCKUSE_NONE = 0;             // nothing asked
inline constexpr ULONG CLOCKUSE_READ = 1;             // a trial run: the clock is read
inline constexpr ULONG CLOCKUSE_SET = 2;              // the clock is set
inline constexpr ULONG CLOCKANSWER_FINE = 0;          // the clock serves the run
inline constexpr ULONG CLOCKANSWER_UNUSABLE = 1;      // it cannot be used at all
inline constexpr ULONG CLOCKANSWER_NOT_SETTABLE = 2;  // this run cannot set it, nor can a retry
                                                      // (a daemon keeps it, or the privilege is
                                                      // missing)
struct CLOCKSERVICE {
    ULONG cb;       // the block's size
    ULONG lines;    // the time-code lines a call should hand over, one sample each (0 when the
                    // clock is no daemon's; 0 or 1: one line)
    ULONG leap;     // written by the program: the leap warning (0, 1 insert, 2 delete) that the
                    // DosSetDateTime calls that follow carry
    ULONG taken;    // the samples the daemon took so far, when the block was got; 0 when the
                    // clock is no daemon's
    ULONG waiting;  // 1 while a sample is still on its way to the daemon, else 0; as taken

    // Where the clock's settings go, for a line that says so.
    ULONG keeper;          // one of CLOCKKEEPER_*
    CHAR keeperName[256];  // zero-terminated: the clock file's path; the daemon's "sock:PATH"
                           // or "shm:N"; empty for the system clock

    // What a run means to do with the clock, asked before anything is dialled: the program
    // writes use (one of CLOCKUSE_*) and gets the block again. That look answers in useAnswer
    // (one of CLOCKANSWER_*), the service having told the reason of any answer but
    // CLOCKANSWER_FINE for the run to end on, and puts use back to CLOCKUSE_NONE.
    ULONG use;
    ULONG useAnswer;
};

// The block that tells the zone the clock keeps its date and time in (DosGetDateTime and
// DosSetDateTime, whose timezone field holds only a standard offset), apart from the time
// daemon's; a real OS/2 keeps its clock in no zone it knows of. Each span holds its offset from
// its instant until the next span's; the first holds from the start of time.
inline constexpr const char kZoneServiceName[] = "\\SHAREMEM\\TELETICK\\ZONE";
struct ZONESPAN {
    ULONG from;            // seconds since 1980-01-01 00:00 universal time
    LONG offset;           // seconds east of universal time
    char abbreviation[8];  // "CET", ended by a zero byte
};
inline constexpr ULONG kZoneSpans = 640;
struct ZONETABLE {
    ULONG cb;        // the block's size
    char name[128];  // how the computer names its zone ("TZ=Europe/Berlin"), ended by a zero byte
    char tz[128];    // the TZ value that names it for a program (":/etc/localtime")
    ULONG count;     // spans held, 1 to kZoneSpans, in order
    ZONESPAN spans[kZoneSpans];
};

// What the OS/2 program's runtime calls: the program's entry, defined by the program.
int ProgramEntry(int argc, char* argv[]);
