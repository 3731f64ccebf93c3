// The few things the program does through its own system's calls; teletick/program/dos.cpp and
// teletick/program/os2.cpp hold one version each.
#pragma once
#include <ctime>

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

// How many of the service's calibrated lines a call sets the clock from: 1, or more where the
// system hands each setting of its clock to a time daemon as one sample (a resident service
// says so; the real systems have none).
int ClockLines();
// The time code's leap warning (0 none, 1 a second inserted, 2 one deleted at the month's end)
// for the settings of the clock that follow, told to that service; nothing without one.
void TellLeapWarning(int leap);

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
