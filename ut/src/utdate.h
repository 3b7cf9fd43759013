// utdate.h - day numbers, time numbers and decimal timestamps, the calendar
// behind them, and the date and time text formats.
//
// Encodings kept by the server:
//   day number (i32)        days counted with 0001-01-01 = 1: the Julian
//                           calendar up to 1752-09-02 (day 639798), the
//                           Gregorian calendar from 1752-09-14 (day 639799);
//                           1752-09-03 to 1752-09-13 do not exist.  Valid 1 to
//                           3652061 (9999-12-31).
//   time number (i32)       (hour * 3600 + minute * 60 + second) * 10000 +
//                           fraction in 1/10000 second; valid 0 to 864000000
//                           (24:00:00 included).
//   decimal timestamp       packed decimal (utdec.h) of precision 17, scale 10,
//                           11 bytes: day number + fraction of the day.
// Fractions of a second in field form (ODBC time and timestamp structures) are
// nanoseconds, 0 to 999999999.
//
// Text formats: a format id is the row index of datetbl (0 to 10) or timetbl
// (0 to 11).  On input only, kDateFmtAny (11) and kTimeFmtAny (12) try every
// row in table order and take the first that parses.  Writers write exactly
// the pattern's length and no terminator.
//
// Results are driver codes (below).  Outputs are written only on success,
// except that parsedt fills the fields it was given as it goes.  Nothing here
// allocates or depends on the process locale.
#pragma once

#include <string_view>

#include "utbase.h"

namespace qv {

// One row of a format table.
struct DtFmtRow {
    i32 id;               // the format id (= row index); -1 in the end row
    const char* pattern;  // "yyyy-mm-dd", ...; "UNKNOWN" in the end row
    i32 len;              // pattern length, also the written text's length; 0 in the end row
};

// The date formats 0..10 and the time formats 0..11, each table closed by the
// row {-1, "UNKNOWN", 0}.
extern const DtFmtRow datetbl[12];
extern const DtFmtRow timetbl[13];

// Month abbreviations "JAN" .. "DEC" at 1..12; index 0 is empty.
extern const char* const gbMonth_name[13];

inline constexpr int kDateFmtCount = 11;          // date format ids 0..10
inline constexpr int kTimeFmtCount = 12;          // time format ids 0..11
inline constexpr int kDateFmtAny = 11;            // input only: any date format
inline constexpr int kTimeFmtAny = 12;            // input only: any time format
inline constexpr int kDateFmtOutDefault = 7;      // "yyyy-mm-dd"
inline constexpr int kTimeFmtOutDefault = 1;      // "hh:mm:ss"
inline constexpr i32 kMaxDayNumber = 3652061;     // 9999-12-31
inline constexpr i32 kMaxTimeNumber = 864000000;  // 24:00:00
inline constexpr int kTimestampLen = 11;          // bytes of a decimal timestamp

// Driver codes of this file.

// Looks text up in a format table (datetbl or timetbl): an exact,
// case-sensitive comparison with each row's pattern.  On a match stores the
// row's id in *id and returns 0; otherwise returns -1 and leaves *id alone.
// The configuration reader maps its date and time format texts with this.
int sql_mapfmt(const DtFmtRow* table, std::string_view text, int* id);

// Pattern text of a format id; that of id 0 for an id out of range.
const char* dateFmt(int id);
const char* timeFmt(int id);

// 1 when year is a leap year (before 1752 every fourth year, from 1752 on the
// Gregorian rule), else 0.
int IsLeapYear(int year);

// 0 for a date of 0001-01-01 .. 9999-12-31 that exists; else kInvalidDate.
DrvCode IsInvalidDate(int year, int month, int day);

// 0 for a day number of 1..3652061; else kInvalidDateInteger.
DrvCode IsInvalidDateint(i32 day);

// Date fields to day number.  Result: 0; kInvalidDate (*out not written).
DrvCode date2i(i16 year, u16 month, u16 day, i32* out);

// Day number to date fields and day of the year (yday may be null; in 1752
// the days from September 14 keep the numbering of a year without the gap).
// Result: 0; kInvalidDateInteger (nothing written).
DrvCode i2date(i32 day, u16* year, u16* month, u16* mday, u16* yday);

// 0 for hour 0..24, minute and second 0..59, hour 24 only as 24:00:00; else
// kInvalidTime.
DrvCode IsInvalidTime(int hour, int minute, int second);

// 0 for a time number of 0..864000000; else kInvalidTimeInteger.
DrvCode IsInvalidTimeint(i32 t);

// Time fields to time number, the fraction nanos / 100000 (truncated; it is
// not checked, so 24:00:00 with a fraction is beyond kMaxTimeNumber).
// Result: 0; kInvalidTime (*out not written).
DrvCode time2i(u16 hour, u16 minute, u16 second, u32 nanos, i32* out);

// Time number to fields, *frac in 1/10000 second.  Result: 0;
// kInvalidTimeInteger (nothing written).
DrvCode i2time(i32 t, u16* hour, u16* minute, u16* second, i32* frac);

// Reads text by a pattern of the format tables.  Separators (' ', '-', '.',
// '/', ':') must match; 'd', 'h', 'm' (month before an 'h', minute after),
// 's' each take one digit when there is one, 'y' must take one; "mon" takes
// three letters, matched case-insensitively to a month name (no match leaves
// month 0); "fff" takes one to three fraction digits and skips further digits;
// "tt" takes am or pm in any case, and then 12 AM is hour 0, PM adds 12 to
// hours other than 12.  The text must end with the pattern.  Every output
// pointer may be null; the fields start at 0.  *errpos (which may be null)
// grows by one for each pattern step taken, two more for a month name, one
// more for AM or PM and one more for each fraction digit.  Result: 0;
// kDataCvtTruncated (63) when fraction digits beyond three were skipped;
// kInvalidFormat (8063).
DrvCode parsedt(std::string_view pattern, std::string_view text, int* year, int* month, int* day,
                int* hour, int* minute, int* second, u32* nanos, int* errpos);

// Date text to day number with format fmt (0..10, or kDateFmtAny).  The
// two-digit year formats 0..3 add 1900.  Result: 0; kInvalidDateFormat for an
// empty text or a text that matches no (or not the given) format; kSqlInternal;
// kInvalidDate.  With kDateFmtAny *errpos is 0 after a total failure.
DrvCode cdate2idate(int fmt, std::string_view text, i32* day, int* errpos);

// Time text to time number with format fmt (0..11, or kTimeFmtAny).  Result:
// 0 or kDataCvtTruncated; kInvalidTimeFormat for an empty text or no match;
// kSqlInternal; kInvalidTime.
DrvCode ctime2itime(int fmt, std::string_view text, i32* t, int* errpos);

// Timestamp text to decimal timestamp (11 bytes at ts): leading blanks
// skipped, the date up to the next blank (dfmt as cdate2idate), then, after
// that one blank, the time (tfmt as ctime2itime); without a blank the time is
// 00:00:00.  The text is not changed.  Result: 0 or kDataCvtTruncated;
// kInvalidTimestampFormat (empty text, time part matching no format); kSqlInternal;
// the date part's code (kInvalidDateFormat, kInvalidDate); kInvalidTime.
DrvCode cts2dec(int dfmt, int tfmt, std::string_view text, u8* ts, int* errpos);

// Fields to decimal timestamp (11 bytes at ts); the fraction is kept to
// 1/10000 second.  Result: 0; kInvalidDate; kInvalidTime.
DrvCode ts2dec(i16 year, u16 month, u16 day, u16 hour, u16 minute, u16 second, u32 nanos, u8* ts);

// Day number, seconds of the day and nanoseconds to decimal timestamp: the
// fraction of the day in double, rounded at the tenth decimal, added to the
// day number.  Result: 0; kInvalidDateInteger when the day number has more than
// seven digits (ts not written).
DrvCode xts2dec(i32 day, i32 seconds, u32 nanos, u8* ts);

// Decimal timestamp to fields, the fraction in whole milliseconds (rounded
// half up) as nanoseconds.  Fits SQL_TIMESTAMP_STRUCT's fields.  Result: 0;
// kInvalidDateInteger (nothing written).
DrvCode dec2ts(const u8* ts, i16* year, u16* month, u16* day, u16* hour, u16* minute, u16* second,
               u32* nanos);

// Decimal timestamp to day number, seconds of the day (0..86399) and
// nanoseconds (whole milliseconds).  Result: 0; kInvalidDateInteger when the value
// is negative, beyond the 32-bit range or not a well-formed decimal.
DrvCode xdec2ts(i32* day, i32* seconds, u32* nanos, const u8* ts);

// Writes a date in format fmt (0..10) into buf[0..len): exactly the pattern's
// length, no terminator.  An invalid date, and in the two-digit year formats
// 0..3 every year outside 1900..1999, is written as the pattern with its
// letters replaced by '*'.  Result: 0; kDataCvtOverflow when len is below the
// pattern's length (nothing written); kInvalidDateFormat for a bad id.
DrvCode cvDate2Fmtstr(int fmt, int year, int month, int day, char* buf, i64 len);

// Writes a time in format fmt (0..11), frac in 1/10000 second (written as
// milliseconds), into buf[0..len), no terminator.  An invalid time (also a
// fraction outside 0..9999) is written as stars.  12-hour formats: hours
// 0..11 AM; 12:00:00.000 as 12 PM; other 12:xx as 00:xx PM; 13..23 PM with
// hour - 12; 24:00:00 as 12 AM.  Formats with a fraction accept a len up to 4
// below the pattern's length and then drop fraction digits (and the point)
// with kExceedBuf (5338); a shorter len gives kDataCvtOverflow (5002), as does
// any len below the length of a format without a fraction.  kInvalidTimeFormat
// for a bad id.
DrvCode cvTime2Fmtstr(int fmt, int hour, int minute, int second, i32 frac, char* buf, i64 len);

// Writes a timestamp: the date (dfmt), a blank, the time (tfmt; the fraction
// nanos / 100000) in the rest of buf[0..len).  Result: as cvDate2Fmtstr and
// cvTime2Fmtstr; kDataCvtOverflow when no byte is left for the time.
DrvCode cvTs2Fmtstr(int dfmt, int tfmt, int year, int month, int day, int hour, int minute,
                    int second, u32 nanos, char* buf, i64 len);

// The local calendar date of the system clock.
void getCurDate(u16* year, u16* month, u16* day);

// Today's local date as a day number.
i32 getCurDateint();

// The clock in whole seconds since 1970-01-01 00:00:00 UTC.
struct UtTimeVal {
    i64 seconds;  // seconds since 1970
    i64 micros;   // always 0
};
void utTime(UtTimeVal* t);
i64 utQTime();

// Local time of a count of seconds since 1970 as "yyyy/mm/dd hh:mm:ss",
// terminated, into buf[0..size).  Result: 0; kDataCvtOverflow for a size below 20.
DrvCode utTimeToStr(i64 seconds, char* buf, i64 size);

// utTimeToStr of now.
DrvCode utNowStr(char* buf, i64 size);

}  // namespace qv
