// TDateTime: a double counting days from 1899-12-30 (the fraction is the time of day),
// with the calendar arithmetic the business layer relies on.
#pragma once
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;

// Raise EConvertError for an invalid date or time ("Invalid argument to date encode" /
// "Invalid argument to time encode"), as the original run time did.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

TDateTime Now();    // local time, millisecond resolution
TDateTime Date();   // today at midnight
TDateTime Time();   // the time of day only
TDateTime DateOf(TDateTime dt);   // whole days (negative dates round as the original does)
TDateTime TimeOf(TDateTime dt);   // the fraction only

int DayOfWeek(TDateTime dt);      // 1 = Sunday ... 7 = Saturday
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);
int HourOf(TDateTime dt);
int MinuteOf(TDateTime dt);
int SecondOf(TDateTime dt);
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
TDateTime IncMonth(TDateTime dt, int months = 1);  // day clamped to the target month's length
TDateTime IncDay(TDateTime dt, int days = 1);
TDateTime IncYear(TDateTime dt, int years = 1);
TDateTime StartOfTheMonth(TDateTime dt);
TDateTime EndOfTheMonth(TDateTime dt);   // last day at 23:59:59.999
int DaysBetween(TDateTime a, TDateTime b);        // whole days, always >= 0
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);

// Conversions to and from Qt values (local time, no time-zone shift).
QDateTime DateTimeToQDateTime(TDateTime dt);
TDateTime QDateTimeToDateTime(const QDateTime& dt);
QDate DateTimeToQDate(TDateTime dt);
TDateTime QDateToDateTime(const QDate& d);
