// The program's own civil calendar, as a program on DOS or OS/2 carries one: wall-clock time as
// a plain count of seconds since 1970-01-01 00:00, with no zone in it, and its fields back.
// The date of a day number is the time code's (CivilDateOfDayNumber).
#pragma once
#include <ctime>

#include "teletick/program/time_code.h"

// Days since 1970-01-01 of a date; a month or day beyond its range runs on into the next
// (day 0 is the last of the month before).
long long DaysFromCivil(long long year, long long month, long long day);

// The wall-clock count of broken-down fields (year, month, day, hour, minute, second; each
// carried when out of range), and the fields of a count, tm_wday and tm_yday with them and
// tm_isdst -1: a count names no zone.
long long WallSeconds(const std::tm& fields);
std::tm WallFields(long long seconds);
