// utdate.cpp - calendar, day and time numbers, decimal timestamps and the
// date and time text formats.
//
// The writers and the parser are driven by the pattern text of the format
// tables, so each table row is the single description of its format.
#include "utdate.h"

#include <array>
#include <cmath>
#include <cstring>
#include <ctime>

#include "utdec.h"

namespace qv {

namespace {

// The format patterns: the one description of each format, from which the
// tables and the writers' layouts are made.
constexpr std::string_view kDatePatterns[kDateFmtCount] = {
    "mm/dd/yy",   "mm-dd-yy",   "dd/mon/yy",   "dd-mon-yy",   "mm/dd/yyyy", "mm-dd-yyyy",
    "yyyy/mm/dd", "yyyy-mm-dd", "dd/mon/yyyy", "dd-mon-yyyy", "dd.mm.yyyy"};
constexpr std::string_view kTimePatterns[kTimeFmtCount] = {
    "hh:mm:ss.fff", "hh:mm:ss", "hh:mm",           "hh",          "hh:mm:ss.fff tt", "hh:mm:ss tt",
    "hh:mm tt",     "hh tt",    "tt hh:mm:ss.fff", "tt hh:mm:ss", "tt hh:mm",        "tt hh"};

constexpr DtFmtRow Row(int id, std::string_view pattern) {
    return DtFmtRow{id, pattern.data(), i32(pattern.size())};
}

constexpr DtFmtRow kEndRow{-1, "UNKNOWN", 0};

}  // namespace

const DtFmtRow datetbl[12] = {
    Row(0, kDatePatterns[0]), Row(1, kDatePatterns[1]),   Row(2, kDatePatterns[2]),
    Row(3, kDatePatterns[3]), Row(4, kDatePatterns[4]),   Row(5, kDatePatterns[5]),
    Row(6, kDatePatterns[6]), Row(7, kDatePatterns[7]),   Row(8, kDatePatterns[8]),
    Row(9, kDatePatterns[9]), Row(10, kDatePatterns[10]), kEndRow,
};

const DtFmtRow timetbl[13] = {
    Row(0, kTimePatterns[0]),
    Row(1, kTimePatterns[1]),
    Row(2, kTimePatterns[2]),
    Row(3, kTimePatterns[3]),
    Row(4, kTimePatterns[4]),
    Row(5, kTimePatterns[5]),
    Row(6, kTimePatterns[6]),
    Row(7, kTimePatterns[7]),
    Row(8, kTimePatterns[8]),
    Row(9, kTimePatterns[9]),
    Row(10, kTimePatterns[10]),
    Row(11, kTimePatterns[11]),
    kEndRow,
};

const char* const gbMonth_name[13] = {"",    "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

namespace {

constexpr i32 kFirstGregorianDay = 639799;  // 1752-09-14
constexpr i32 kJulianLimit = 639786;        // proleptic Gregorian count of 1752-09-03
constexpr int kGapYear = 1752;

// Days before the first of each month (index 1..12), and a 13th entry for
// the end of the year; the second row is for leap years.
constexpr u16 kDaysBefore[2][14] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr bool IsSeparator(char c) {
    return c == ' ' || c == '-' || c == '.' || c == '/' || c == ':';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// A parse that counts: 0, or fraction digits skipped.
bool Parsed(DrvCode rc) {
    return rc == kOk || rc == kDataCvtTruncated;
}

std::string_view Pattern(const DtFmtRow& r) {
    return std::string_view(r.pattern, size_t(r.len));
}

// Length of the run of c starting at s[i].
size_t RunLength(std::string_view s, size_t i, char c) {
    size_t n = 0;
    while (i + n < s.size() && s[i + n] == c) ++n;
    return n;
}

void Put2(char* p, int v) {
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
}

// Writes v with exactly width digits (leading zeros), width 1..4.
void PutN(char* p, int v, size_t width) {
    for (size_t i = width; i > 0; --i) {
        p[i - 1] = char('0' + v % 10);
        v /= 10;
    }
}

// Where a writer puts each field of a pattern: offsets, -1 for a field the
// pattern does not have.  text is the pattern with its letters as '*', the
// text of an invalid value and the frame every valid one is written into.
struct Layout {
    int len;         // pattern length
    int year;        // 'y' run
    int yearDigits;  // 2 or 4
    int month;       // "mm" or "mon"
    bool monthName;  // "mon"
    int day;         // "dd"
    int hour;        // "hh"
    int minute;      // "mm" after "hh"
    int second;      // "ss"
    int frac;        // "fff"; the point stands before it
    int ampm;        // "tt"
    char text[16];   // the stars
};

constexpr Layout LayoutOf(std::string_view p) {
    Layout l{int(p.size()), -1, 0, -1, false, -1, -1, -1, -1, -1, -1, {}};
    for (size_t i = 0; i < p.size(); ++i) l.text[i] = IsSeparator(p[i]) ? p[i] : '*';
    for (size_t i = 0; i < p.size();) {
        const int at = int(i);
        const char c = p[i];
        size_t n = 1;
        while (i + n < p.size() && p[i + n] == c) ++n;
        if (c == 'y') {
            l.year = at;
            l.yearDigits = int(n);
        } else if (c == 'm' && i + 1 < p.size() && p[i + 1] == 'o') {
            l.month = at;
            l.monthName = true;
            n = 3;
        } else if (c == 'm') {
            (l.hour >= 0 ? l.minute : l.month) = at;
        } else if (c == 'd') {
            l.day = at;
        } else if (c == 'h') {
            l.hour = at;
        } else if (c == 's') {
            l.second = at;
        } else if (c == 'f') {
            l.frac = at;
        } else if (c == 't') {
            l.ampm = at;
        }
        i += n;
    }
    return l;
}

template <size_t N>
constexpr std::array<Layout, N> LayoutsOf(const std::string_view (&patterns)[N]) {
    std::array<Layout, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = LayoutOf(patterns[i]);
    return out;
}

constexpr auto kDateLayouts = LayoutsOf(kDatePatterns);
constexpr auto kTimeLayouts = LayoutsOf(kTimePatterns);

// Writes a valid date by its layout into out (l.len bytes).
void PutDate(const Layout& l, int year, int month, int day, char* out) {
    std::memcpy(out, l.text, size_t(l.len));
    if (l.yearDigits == 2)
        Put2(out + l.year, year - 1900);
    else
        PutN(out + l.year, year, 4);
    if (l.monthName)
        std::memcpy(out + l.month, gbMonth_name[month], 3);
    else
        Put2(out + l.month, month);
    Put2(out + l.day, day);
}

// Writes a valid time by its layout into out (l.len bytes); hour is the hour
// to show, pm picks the "tt" text, ms the milliseconds.
void PutTime(const Layout& l, int hour, int minute, int second, int ms, bool pm, char* out) {
    std::memcpy(out, l.text, size_t(l.len));
    Put2(out + l.hour, hour);
    if (l.minute >= 0) Put2(out + l.minute, minute);
    if (l.second >= 0) Put2(out + l.second, second);
    if (l.frac >= 0) PutN(out + l.frac, ms, 3);
    if (l.ampm >= 0) {
        out[l.ampm] = pm ? 'P' : 'A';
        out[l.ampm + 1] = 'M';
    }
}

int DaysBeforeMonth(int year, int month) {
    return kDaysBefore[IsLeapYear(year)][month];
}

}  // namespace

int sql_mapfmt(const DtFmtRow* table, std::string_view text, int* id) {
    for (const DtFmtRow* r = table; r->id != -1; ++r) {
        if (text == Pattern(*r)) {
            *id = r->id;
            return 0;
        }
    }
    return -1;
}

const char* dateFmt(int id) {
    return datetbl[(id >= 0 && id < kDateFmtCount) ? id : 0].pattern;
}
const char* timeFmt(int id) {
    return timetbl[(id >= 0 && id < kTimeFmtCount) ? id : 0].pattern;
}

int IsLeapYear(int year) {
    if (year < kGapYear) return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

DrvCode IsInvalidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return kInvalidDate;
    if (day > DaysBeforeMonth(year, month + 1) - DaysBeforeMonth(year, month)) return kInvalidDate;
    if (year == kGapYear && month == 9 && day >= 3 && day <= 13) return kInvalidDate;
    return kOk;
}

DrvCode IsInvalidDateint(i32 day) {
    return (day >= 1 && day <= kMaxDayNumber) ? kOk : kInvalidDateInteger;
}

DrvCode date2i(i16 year, u16 month, u16 day, i32* out) {
    if (IsInvalidDate(year, month, day) != kOk) return kInvalidDate;
    const i32 yday = DaysBeforeMonth(year, month) + day;
    const i32 y = year - 1;
    const i32 gregorian = 365 * y + y / 4 - y / 100 + y / 400 + yday;
    *out = gregorian < kJulianLimit ? 365 * y + y / 4 + yday : gregorian + 2;
    return kOk;
}

DrvCode i2date(i32 day, u16* year, u16* month, u16* mday, u16* yday) {
    if (IsInvalidDateint(day) != kOk) return kInvalidDateInteger;
    // Count from March 1 of year 0, so that a leap day ends its cycle: then a
    // cycle's years are 365 days each but the last, and the months from March
    // follow 153-day patterns of five.
    u32 cycle;    // 400-year (Gregorian) or 4-year (Julian) cycle
    u32 inCycle;  // day within it
    u32 yearOf;   // year within it
    u32 dayOf;    // day within the March-based year
    if (day < kFirstGregorianDay) {
        const u32 z = u32(day) + 305;
        cycle = z / 1461;
        inCycle = z % 1461;
        yearOf = (inCycle - inCycle / 1460) / 365;
        dayOf = inCycle - 365 * yearOf;
        cycle *= 4;
    } else {
        const u32 z = u32(day) + 303;  // the proleptic Gregorian count is day - 2
        cycle = z / 146097;
        inCycle = z % 146097;
        yearOf = (inCycle - inCycle / 1460 + inCycle / 36524 - inCycle / 146096) / 365;
        dayOf = inCycle - (365 * yearOf + yearOf / 4 - yearOf / 100);
        cycle *= 400;
    }
    const u32 mp = (5 * dayOf + 2) / 153;  // 0 = March .. 11 = February
    const u32 d = dayOf - (153 * mp + 2) / 5 + 1;
    const u32 m = mp < 10 ? mp + 3 : mp - 9;
    const u32 y = cycle + yearOf + (m <= 2);
    *year = u16(y);
    *month = u16(m);
    *mday = u16(d);
    if (yday) *yday = u16(DaysBeforeMonth(int(y), int(m)) + int(d));
    return kOk;
}

DrvCode IsInvalidTime(int hour, int minute, int second) {
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return kInvalidTime;
    if (hour == 24 && (minute != 0 || second != 0)) return kInvalidTime;
    return kOk;
}

DrvCode IsInvalidTimeint(i32 t) {
    return (t >= 0 && t <= kMaxTimeNumber) ? kOk : kInvalidTimeInteger;
}

DrvCode time2i(u16 hour, u16 minute, u16 second, u32 nanos, i32* out) {
    if (IsInvalidTime(hour, minute, second) != kOk) return kInvalidTime;
    *out = (i32(hour) * 3600 + i32(minute) * 60 + i32(second)) * 10000 + i32(nanos / 100000);
    return kOk;
}

DrvCode i2time(i32 t, u16* hour, u16* minute, u16* second, i32* frac) {
    if (IsInvalidTimeint(t) != kOk) return kInvalidTimeInteger;
    const i32 secs = t / 10000;
    *frac = t % 10000;
    *second = u16(secs % 60);
    *minute = u16(secs / 60 % 60);
    *hour = u16(secs / 3600);
    return kOk;
}

DrvCode parsedt(std::string_view pattern, std::string_view text, int* year, int* month, int* day,
                int* hour, int* minute, int* second, u32* nanos, int* errpos) {
    int f[6] = {0, 0, 0, 0, 0, 0};  // year, month, day, hour, minute, second
    enum { Y, MO, D, H, MI, S };
    u32 ns = 0;
    char mon[3] = {0, 0, 0};
    bool haveMonthName = false;
    bool hourSeen = false;
    int ampm = 0;  // 0 none, 1 AM, 2 PM
    int steps = 0;
    DrvCode rc = kOk;
    size_t i = 0;
    size_t j = 0;
    auto digitAt = [&](size_t k) { return k < text.size() && IsDigit(text[k]); };

    while (i < pattern.size()) {
        const char c = pattern[i];
        if (IsSeparator(c)) {
            if (j >= text.size() || text[j] != c) goto mismatch;
            ++i, ++j, ++steps;
        } else if (c == 'm' && i + 1 < pattern.size() && pattern[i + 1] == 'o') {
            if (text.size() - j < 3 || !IsLetter(text[j]) || !IsLetter(text[j + 1]) ||
                !IsLetter(text[j + 2]))
                goto mismatch;
            std::memcpy(mon, text.data() + j, 3);
            haveMonthName = true;
            i += (i + 2 < pattern.size() && pattern[i + 2] == 'n') ? 3 : 2;
            j += 3;
            steps += 3;
        } else if (c == 'd' || c == 'h' || c == 'm' || c == 's') {
            int* field = c == 'd'   ? &f[D]
                         : c == 'h' ? &f[H]
                         : c == 's' ? &f[S]
                                    : &f[hourSeen ? MI : MO];
            if (c == 'h') hourSeen = true;
            if (digitAt(j)) *field = *field * 10 + (text[j++] - '0');
            ++i, ++steps;
        } else if (c == 'y') {
            if (!digitAt(j)) goto mismatch;
            f[Y] = f[Y] * 10 + (text[j++] - '0');
            ++i, ++steps;
        } else if (c == 'f') {
            if (!digitAt(j)) goto mismatch;
            int count = 0;
            u32 v = 0;
            for (; digitAt(j); ++j, ++steps) {
                if (count < 3) {
                    v = v * 10 + u32(text[j] - '0');
                    ++count;
                } else {
                    rc = kDataCvtTruncated;
                }
            }
            static constexpr u32 kScale[4] = {1000000000, 100000000, 10000000, 1000000};
            ns = v * kScale[count];
            i += RunLength(pattern, i, 'f');
            ++steps;
        } else if (c == 't') {
            if (text.size() - j < 2) goto mismatch;
            const char a = Upper(text[j]);
            if ((a != 'A' && a != 'P') || Upper(text[j + 1]) != 'M') goto mismatch;
            ampm = a == 'A' ? 1 : 2;
            i += RunLength(pattern, i, 't');
            j += 2;
            steps += 2;
        } else {
            goto mismatch;
        }
    }
    if (j != text.size()) goto mismatch;

    if (haveMonthName) {
        f[MO] = 0;
        for (int m = 1; m <= 12; ++m) {
            const char* name = gbMonth_name[m];
            if (Upper(mon[0]) == name[0] && Upper(mon[1]) == name[1] && Upper(mon[2]) == name[2])
                f[MO] = m;
        }
    }
    if (ampm == 1 && f[H] == 12) f[H] = 0;
    if (ampm == 2 && f[H] != 12) f[H] += 12;
    goto done;

mismatch:
    rc = kInvalidFormat;
done:
    int* outs[6] = {year, month, day, hour, minute, second};
    for (int k = 0; k < 6; ++k)
        if (outs[k]) *outs[k] = f[k];
    if (nanos) *nanos = ns;
    if (errpos) *errpos += steps;
    return rc;
}

namespace {

// Parses text with the format fmt of table (count rows) or, for fmt ==
// count, with the first row that parses (the error position starts again at 0
// after each row that does not; errpos may be null).  Returns the parse result
// (0 or 63) with the fields in f (year, month, day, hour, minute, second), the
// nanoseconds and the row taken in *used; kSqlInternal for an id out of range;
// fail when the text does not parse.
DrvCode ParseAny(const DtFmtRow* table, int count, int fmt, std::string_view text, DrvCode fail,
                 int* f, u32* nanos, int* used, int* errpos) {
    int pos = 0;
    if (!errpos) errpos = &pos;
    auto parse = [&](int k) {
        *used = k;
        return parsedt(Pattern(table[k]), text, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], nanos,
                       errpos);
    };
    if (fmt == count) {
        for (int k = 0; k < count; ++k) {
            const DrvCode rc = parse(k);
            if (Parsed(rc)) return rc;
            *errpos = 0;
        }
        return fail;
    }
    if (fmt < 0 || fmt >= count || table[fmt].id != fmt) return kSqlInternal;
    const DrvCode rc = parse(fmt);
    return Parsed(rc) ? rc : fail;
}

}  // namespace

DrvCode cdate2idate(int fmt, std::string_view text, i32* day, int* errpos) {
    if (text.empty()) return kInvalidDateFormat;
    int f[6];
    u32 ns;
    int used;
    const DrvCode rc =
        ParseAny(datetbl, kDateFmtCount, fmt, text, kInvalidDateFormat, f, &ns, &used, errpos);
    if (!Parsed(rc)) return rc;
    if (used <= 3) f[0] += 1900;  // two-digit years
    if (IsInvalidDate(f[0], f[1], f[2]) != kOk) return kInvalidDate;
    return date2i(i16(f[0]), u16(f[1]), u16(f[2]), day);
}

DrvCode ctime2itime(int fmt, std::string_view text, i32* t, int* errpos) {
    if (text.empty()) return kInvalidTimeFormat;
    int f[6];
    u32 ns;
    int used;
    const DrvCode rc =
        ParseAny(timetbl, kTimeFmtCount, fmt, text, kInvalidTimeFormat, f, &ns, &used, errpos);
    if (!Parsed(rc)) return rc;
    if (IsInvalidTime(f[3], f[4], f[5]) != kOk) return kInvalidTime;
    const DrvCode trc = time2i(u16(f[3]), u16(f[4]), u16(f[5]), ns, t);
    return trc != kOk ? trc : rc;
}

DrvCode cts2dec(int dfmt, int tfmt, std::string_view text, u8* ts, int* errpos) {
    int pos = 0;
    if (!errpos) errpos = &pos;
    if (text.empty()) return kInvalidTimestampFormat;
    const size_t start = text.find_first_not_of(' ');
    text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    const size_t blank = text.find(' ');
    i32 day;
    DrvCode rc = cdate2idate(dfmt, text.substr(0, blank), &day, errpos);
    if (rc != kOk) return rc;
    if (blank == std::string_view::npos) return xts2dec(day, 0, 0, ts);

    *errpos += 1;
    int f[6];
    u32 ns;
    int used;
    int tpos = 0;
    rc = ParseAny(timetbl, kTimeFmtCount, tfmt, text.substr(blank + 1), kInvalidTimestampFormat, f,
                  &ns, &used, &tpos);
    if (!Parsed(rc)) {
        if (rc == kInvalidTimestampFormat) *errpos += tpos;
        return rc;
    }
    if (IsInvalidTime(f[3], f[4], f[5]) != kOk) return kInvalidTime;
    *errpos += tpos;
    const DrvCode trc = xts2dec(day, f[3] * 3600 + f[4] * 60 + f[5], ns, ts);
    return trc != kOk ? trc : rc;
}

DrvCode ts2dec(i16 year, u16 month, u16 day, u16 hour, u16 minute, u16 second, u32 nanos, u8* ts) {
    i32 dn;
    i32 tn;
    if (date2i(year, month, day, &dn) != kOk) return kInvalidDate;
    if (time2i(hour, minute, second, nanos, &tn) != kOk) return kInvalidTime;
    return xts2dec(dn, tn / 10000, u32(tn % 10000) * 100000, ts);
}

DrvCode xts2dec(i32 day, i32 seconds, u32 nanos, u8* ts) {
    double f = (seconds + nanos * 1e-9) / 86400;
    const double tenth = f * 1e10;
    if (tenth - std::floor(tenth) >= 0.5) f += 1e-10;
    // DecFromNumeric, addid and DecToDec to scale 10, without packing between.
    DecParts frac;
    if (DecFromNumericParts(f, 8, &frac) != 0) return kInvalidDateInteger;
    DecParts sum;
    if (day >= 0 && day < 10000000 && !frac.neg && (frac.scale == 17 || frac.mag == 0)) {
        // The sum of a day of k digits and a fraction of scale 17 (or zero)
        // keeps 16 - k fraction digits, which the rescaling cuts to 10: for
        // k up to 6 the fraction's first 10 digits, for k = 7 its first 9.
        const u64 digits = frac.mag / 10000000;
        const u64 kept = day >= 1000000 ? digits / 10 * 10 : digits;
        sum = DecParts{u64(day) * 10000000000 + kept, kDecMaxPrecision, 10, false};
    } else if (DecAddLongParts(day, frac, &sum) != 0 ||
               DecRescaleParts(sum, kDecMaxPrecision, 10, &sum) != 0) {
        return kInvalidDateInteger;
    }
    DecPack(sum, ts);  // precision 17: kTimestampLen bytes
    return kOk;
}

DrvCode xdec2ts(i32* day, i32* seconds, u32* nanos, const u8* ts) {
    double v;
    if (DecToDouble(ts, &v) != 0 || !(v >= 0) || v > 2147483647.0) return kInvalidDateInteger;
    i32 d = i32(v);
    const double daySecs = (v - d) * 86400;
    i32 s = i32(daySecs);
    const double msecs = (daySecs - s) * 1000;
    u32 ms = u32(msecs);
    if (msecs - ms >= 0.5) ++ms;
    if (ms >= 1000) {
        ms -= 1000;
        ++s;
    }
    if (s >= 86400) {
        s -= 86400;
        ++d;
    }
    *day = d;
    *seconds = s;
    *nanos = ms * 1000000;
    return kOk;
}

DrvCode dec2ts(const u8* ts, i16* year, u16* month, u16* day, u16* hour, u16* minute, u16* second,
               u32* nanos) {
    i32 dn;
    i32 secs;
    u32 ns;
    if (xdec2ts(&dn, &secs, &ns, ts) != kOk) return kInvalidDateInteger;
    u16 y, mo, d, h, mi, s;
    i32 frac;
    if (i2date(dn, &y, &mo, &d, nullptr) != kOk) return kInvalidDateInteger;
    const DrvCode rc = i2time(secs * 10000, &h, &mi, &s, &frac);  // secs is below 86400
    if (rc != kOk) return rc;
    *year = i16(y);
    *month = mo;
    *day = d;
    *hour = h;
    *minute = mi;
    *second = s;
    *nanos = ns;
    return kOk;
}

DrvCode cvDate2Fmtstr(int fmt, int year, int month, int day, char* buf, i64 len) {
    if (fmt < 0 || fmt >= kDateFmtCount) return kInvalidDateFormat;
    const Layout& l = kDateLayouts[size_t(fmt)];
    if (len < l.len) return kDataCvtOverflow;
    if (IsInvalidDate(year, month, day) != kOk ||
        (l.yearDigits == 2 && (year < 1900 || year > 1999)))
        std::memcpy(buf, l.text, size_t(l.len));
    else
        PutDate(l, year, month, day, buf);
    return kOk;
}

DrvCode cvTime2Fmtstr(int fmt, int hour, int minute, int second, i32 frac, char* buf, i64 len) {
    if (fmt < 0 || fmt >= kTimeFmtCount) return kInvalidTimeFormat;
    const Layout& l = kTimeLayouts[size_t(fmt)];
    // The point and the three fraction digits may be dropped from the end of
    // the fraction, wherever it stands; nothing else.
    const i64 cut = l.len - len;
    if (cut > (l.frac < 0 ? 0 : 4)) return kDataCvtOverflow;

    char text[16];
    if (IsInvalidTime(hour, minute, second) != kOk || frac < 0 || frac > 9999) {
        std::memcpy(text, l.text, size_t(l.len));
    } else {
        const int ms = frac / 10;
        bool pm = false;
        if (l.ampm >= 0) {
            const bool noon = hour == 12 && minute == 0 && second == 0 && ms == 0;
            if (hour == 24) {
                hour = 12;
            } else if (noon) {
                pm = true;
            } else if (hour >= 12) {
                pm = true;
                hour -= 12;
            }
        }
        PutTime(l, hour, minute, second, ms, pm, text);
    }
    if (cut <= 0) {
        std::memcpy(buf, text, size_t(l.len));
        return kOk;
    }
    const size_t fracEnd = size_t(l.frac) + 3;
    const size_t keep = fracEnd - size_t(cut);
    std::memcpy(buf, text, keep);
    std::memcpy(buf + keep, text + fracEnd, size_t(l.len) - fracEnd);
    return kExceedBuf;
}

DrvCode cvTs2Fmtstr(int dfmt, int tfmt, int year, int month, int day, int hour, int minute,
                    int second, u32 nanos, char* buf, i64 len) {
    const DrvCode rc = cvDate2Fmtstr(dfmt, year, month, day, buf, len);
    if (rc != kOk) return rc;
    const i64 dlen = datetbl[dfmt].len;
    const i64 rest = len - dlen - 1;
    if (rest < 1) return kDataCvtOverflow;
    buf[dlen] = ' ';
    return cvTime2Fmtstr(tfmt, hour, minute, second, i32(nanos / 100000), buf + dlen + 1, rest);
}

namespace {

bool LocalTime(i64 seconds, std::tm* tm) {
    const std::time_t t = std::time_t(seconds);
    return localtime_r(&t, tm) != nullptr;
}

}  // namespace

void getCurDate(u16* year, u16* month, u16* day) {
    std::tm tm{};
    LocalTime(utQTime(), &tm);
    *year = u16(tm.tm_year + 1900);
    *month = u16(tm.tm_mon + 1);
    *day = u16(tm.tm_mday);
}

i32 getCurDateint() {
    u16 y, m, d;
    getCurDate(&y, &m, &d);
    i32 n = 0;
    date2i(i16(y), m, d, &n);
    return n;
}

void utTime(UtTimeVal* t) {
    t->seconds = utQTime();
    t->micros = 0;
}

i64 utQTime() {
    return i64(std::time(nullptr));
}

DrvCode utTimeToStr(i64 seconds, char* buf, i64 size) {
    std::tm tm{};
    if (size < 20 || !LocalTime(seconds, &tm)) return kDataCvtOverflow;
    // yyyy/mm/dd hh:mm:ss
    PutN(buf, tm.tm_year + 1900, 4);
    buf[4] = '/';
    Put2(buf + 5, tm.tm_mon + 1);
    buf[7] = '/';
    Put2(buf + 8, tm.tm_mday);
    buf[10] = ' ';
    Put2(buf + 11, tm.tm_hour);
    buf[13] = ':';
    Put2(buf + 14, tm.tm_min);
    buf[16] = ':';
    Put2(buf + 17, tm.tm_sec);
    buf[19] = '\0';
    return kOk;
}

DrvCode utNowStr(char* buf, i64 size) {
    return utTimeToStr(utQTime(), buf, size);
}

}  // namespace qv
