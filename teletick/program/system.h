// The few things the program does through its own system's calls; teletick/program/dos.cpp and
// teletick/program/os2.cpp hold one version each.
#pragma once
#include <ctime>
#include <string>

#include "teletick/program/computer_zone.h"

// The entry's start steps (DOS: keep the Ctrl-Break state and the INT 23h vector and ignore
// Ctrl-C; OS/2: unbuffered standard output) and its exit steps, which are also taken at
// program exit if a fatal report ends the run early. Exit steps run at most once.
void StartSystem();
void EndSystem();

// The computer's clock as local broken-down time; false when it cannot be read.
bool ReadSystemClock(std::tm& local);
// The same with the hundredths of its second, which both systems' clocks carry.
bool ReadSystemClock(std::tm& local, int& hundredths);
// Sets the computer's clock to a local broken-down time, whole or not at all; false when the
// system refuses.
bool WriteSystemClock(const std::tm& local);

// The zone the computer's clock keeps its local time in, when the system tells it (its
// stand-in's service; the real systems have none): false, and zone untouched, when not.
bool ReadComputerZone(ComputerZone& zone);

// Whether the computer's clock serves what the run means to do with it, asked of the system's
// clock service before anything is dialled: read it (a trial run), or set it too. The service
// tells the reason of any answer but kServes, for the run to end on: a clock that cannot be
// used at all, or one this run cannot set, nor a retry (a time daemon keeps it, or the
// privilege to set it is missing). Where there is no service to ask (the real systems), the
// clock serves.
enum class ClockUse { kRead, kSet };
enum class ClockAnswer { kServes, kUnusable, kNotSettable };
ClockAnswer AskClockUse(ClockUse use);

// How many of the service's calibrated lines a call sets the clock from: 1, or more where the
// system hands each setting of its clock to a time daemon as one sample (a resident service
// says so; the real systems have none).
int ClockLines();
// The time code's leap warning (0 none, 1 a second inserted, 2 one deleted at the month's end)
// for the settings of the clock that follow, told to that service; nothing without one.
void TellLeapWarning(int leap);
// What the time daemon made of the clock's settings so far, as that service says: the samples
// it took, and whether one is still on its way to it. False without the service, or where it
// says the clock is no daemon's: the settings are then the system's own or a clock file's.
bool DaemonSamples(long& taken, bool& waiting);

// Where the computer's clock hands its settings, as the system's clock service tells it: a
// clock file or a time daemon, named as the service names it; the system clock itself where
// there is no service to ask (the real systems).
struct ClockKeeper {
    enum Kind { kSystemClock, kFile, kDaemon };
    Kind kind = kSystemClock;
    std::string name;
};
ClockKeeper AskClockKeeper();

// The console: whether a key is waiting, and the next key without echo.
bool KeyWaiting();
int ReadKey();
// Whether standard input has ended (end of file, as from a timer or </dev/null): nobody is
// there to press a key.
bool ConsoleEnded();

#if defined(TELETICK_DOS)
// The program's INT 23h handler: returns at once, so DOS carries on after Ctrl-C.
void BreakHandler();
#endif
