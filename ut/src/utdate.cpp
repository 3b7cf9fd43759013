// utdate.cpp - calendar, day and time numbers, decimal timestamps and the
// date and time text formats.
//
// The writers and the parser are driven by the pattern text of the format
// tables, so each table row is the single description of its format.
#include "utdate.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "utdec.h"

namespace qv {

const DtFmtRow datetbl[12] = {
    {0, "mm/dd/yy", 8},     {1, "mm-dd-yy", 8},     {2, "dd/mon/yy", 9},    {3, "dd-mon-yy", 9},
    {4, "mm/dd/yyyy", 10},  {5, "mm-dd-yyyy", 10},  {6, "yyyy/mm/dd", 10},  {7, "yyyy-mm-dd", 10},
    {8, "dd/mon/yyyy", 11}, {9, "dd-mon-yyyy", 11}, {10, "dd.mm.yyyy", 10}, {-1, "UNKNOWN", 0},
};

const DtFmtRow timetbl[13] = {
    {0, "hh:mm:ss.fff", 12},    {1, "hh:mm:ss", 8},     {2, "hh:mm", 5},     {3, "hh", 2},
    {4, "hh:mm:ss.fff tt", 15}, {5, "hh:mm:ss tt", 11}, {6, "hh:mm tt", 8},  {7, "hh tt", 5},
    {8, "tt hh:mm:ss.fff", 15}, {9, "tt hh:mm:ss", 11}, {10, "tt hh:mm", 8}, {11, "tt hh", 5},
    {-1, "UNKNOWN", 0},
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

bool IsSeparator(char c) {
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
    return rc == kOk || rc == kFractionTruncated;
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

// The pattern with each field letter replaced by '*'.
void PutStars(std::string_view pattern, char* out) {
    for (size_t i = 0; i < pattern.size(); ++i) out[i] = IsSeparator(pattern[i]) ? pattern[i] : '*';
}

// Writes a date by its pattern into out (pattern.size() bytes).
void PutDate(std::string_view pattern, int year, int month, int day, char* out) {
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == 'y') {
            const size_t n = RunLength(pattern, i, 'y');
            PutN(out + i, n == 2 ? year - 1900 : year, n);
            i += n;
        } else if (c == 'm' && i + 1 < pattern.size() && pattern[i + 1] == 'o') {
            std::memcpy(out + i, gbMonth_name[month], 3);
            i += 3;
        } else if (c == 'm' || c == 'd') {
            Put2(out + i, c == 'm' ? month : day);
            i += 2;
        } else {
            out[i++] = c;
        }
    }
}

// Writes a time by its pattern into out (pattern.size() bytes); hour is the
// hour to show, pm picks the "tt" text, ms the milliseconds.
void PutTime(std::string_view pattern, int hour, int minute, int second, int ms, bool pm,
             char* out) {
    for (size_t i = 0; i < pattern.size();) {
        switch (pattern[i]) {
            case 'h':
                Put2(out + i, hour);
                i += 2;
                break;
            case 'm':
                Put2(out + i, minute);
                i += 2;
                break;
            case 's':
                Put2(out + i, second);
                i += 2;
                break;
            case 'f':
                PutN(out + i, ms, 3);
                i += 3;
                break;
            case 't':
                out[i] = pm ? 'P' : 'A';
                out[i + 1] = 'M';
                i += 2;
                break;
            default:
                out[i] = pattern[i];
                ++i;
        }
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
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return kDtBadDate;
    if (day > DaysBeforeMonth(year, month + 1) - DaysBeforeMonth(year, month)) return kDtBadDate;
    if (year == kGapYear && month == 9 && day >= 3 && day <= 13) return kDtBadDate;
    return kOk;
}

DrvCode IsInvalidDateint(i32 day) {
    return (day >= 1 && day <= kMaxDayNumber) ? kOk : kDtBadDayNumber;
}

DrvCode date2i(i16 year, u16 month, u16 day, i32* out) {
    if (IsInvalidDate(year, month, day) != kOk) return kDtBadDate;
    const i32 yday = DaysBeforeMonth(year, month) + day;
    const i32 y = year - 1;
    const i32 gregorian = 365 * y + y / 4 - y / 100 + y / 400 + yday;
    *out = gregorian < kJulianLimit ? 365 * y + y / 4 + yday : gregorian + 2;
    return kOk;
}

DrvCode i2date(i32 day, u16* year, u16* month, u16* mday, u16* yday) {
    if (IsInvalidDateint(day) != kOk) return kDtBadDayNumber;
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
        return kDtBadTime;
    if (hour == 24 && (minute != 0 || second != 0)) return kDtBadTime;
    return kOk;
}

DrvCode IsInvalidTimeint(i32 t) {
    return (t >= 0 && t <= kMaxTimeNumber) ? kOk : kDtBadTimeNumber;
}

DrvCode time2i(u16 hour, u16 minute, u16 second, u32 nanos, i32* out) {
    if (IsInvalidTime(hour, minute, second) != kOk) return kDtBadTime;
    *out = (i32(hour) * 3600 + i32(minute) * 60 + i32(second)) * 10000 + i32(nanos / 100000);
    return kOk;
}

DrvCode i2time(i32 t, u16* hour, u16* minute, u16* second, i32* frac) {
    if (IsInvalidTimeint(t) != kOk) return kDtBadTimeNumber;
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
                    rc = kFractionTruncated;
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
    rc = kDtNoMatch;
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
// count, with the first row that parses.  Returns the parse result, *used
// the row taken, or kDtNoMatch; kDtBadFmtId for an id out of range.
DrvCode ParseAny(const DtFmtRow* table, int count, int fmt, std::string_view text, int* f,
                 u32* nanos, int* used, int* errpos) {
    if (fmt == count) {
        for (int k = 0; k < count; ++k) {
            const DrvCode rc = parsedt(Pattern(table[k]), text, &f[0], &f[1], &f[2], &f[3], &f[4],
                                       &f[5], nanos, errpos);
            if (Parsed(rc)) {
                *used = k;
                return rc;
            }
            *errpos = 0;
        }
        return kDtNoMatch;
    }
    if (fmt < 0 || fmt >= count || table[fmt].id != fmt) return kDtBadFmtId;
    *used = fmt;
    return parsedt(Pattern(table[fmt]), text, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], nanos,
                   errpos);
}

}  // namespace

DrvCode cdate2idate(int fmt, std::string_view text, i32* day, int* errpos) {
    int pos = 0;
    if (!errpos) errpos = &pos;
    if (text.empty()) return kDtBadDateText;
    int f[6];
    u32 ns;
    int used = 0;
    const DrvCode rc = ParseAny(datetbl, kDateFmtCount, fmt, text, f, &ns, &used, errpos);
    if (rc == kDtBadFmtId) return rc;
    if (!Parsed(rc)) return kDtBadDateText;
    if (used <= 3) f[0] += 1900;
    if (IsInvalidDate(f[0], f[1], f[2]) != kOk) return kDtBadDate;
    return date2i(i16(f[0]), u16(f[1]), u16(f[2]), day);
}

DrvCode ctime2itime(int fmt, std::string_view text, i32* t, int* errpos) {
    int pos = 0;
    if (!errpos) errpos = &pos;
    if (text.empty()) return kDtBadTimeText;
    int f[6];
    u32 ns;
    int used = 0;
    const DrvCode rc = ParseAny(timetbl, kTimeFmtCount, fmt, text, f, &ns, &used, errpos);
    if (rc == kDtBadFmtId) return rc;
    if (!Parsed(rc)) return kDtBadTimeText;
    if (IsInvalidTime(f[3], f[4], f[5]) != kOk) return kDtBadTime;
    const DrvCode trc = time2i(u16(f[3]), u16(f[4]), u16(f[5]), ns, t);
    return trc != kOk ? trc : rc;
}

DrvCode cts2dec(int dfmt, int tfmt, std::string_view text, u8* ts, int* errpos) {
    int pos = 0;
    if (!errpos) errpos = &pos;
    if (text.empty()) return kDtBadTsText;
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
    int used = 0;
    int tpos = 0;
    rc = ParseAny(timetbl, kTimeFmtCount, tfmt, text.substr(blank + 1), f, &ns, &used, &tpos);
    if (rc == kDtBadFmtId) return rc;
    if (!Parsed(rc)) {
        *errpos += tpos;
        return kDtBadTsText;
    }
    if (IsInvalidTime(f[3], f[4], f[5]) != kOk) return kDtBadTime;
    *errpos += tpos;
    const DrvCode trc = xts2dec(day, f[3] * 3600 + f[4] * 60 + f[5], ns, ts);
    return trc != kOk ? trc : rc;
}

DrvCode ts2dec(i16 year, u16 month, u16 day, u16 hour, u16 minute, u16 second, u32 nanos, u8* ts) {
    i32 dn;
    i32 tn;
    if (date2i(year, month, day, &dn) != kOk) return kDtBadDate;
    if (time2i(hour, minute, second, nanos, &tn) != kOk) return kDtBadTime;
    return xts2dec(dn, tn / 10000, u32(tn % 10000) * 100000, ts);
}

DrvCode xts2dec(i32 day, i32 seconds, u32 nanos, u8* ts) {
    double f = (seconds + nanos * 1e-9) / 86400;
    const double tenth = f * 1e10;
    if (tenth - std::floor(tenth) >= 0.5) f += 1e-10;
    u8 frac[kDecBufSize];
    u8 sum[kDecBufSize];
    if (DecFromNumeric(f, frac, 8) != 0 || addid(day, frac, sum) != 0 ||
        DecToDec(sum, kDecMaxPrecision, 10, sum) != 0)
        return kDtBadDayNumber;
    std::memcpy(ts, sum, kTimestampLen);
    return kOk;
}

DrvCode xdec2ts(i32* day, i32* seconds, u32* nanos, const u8* ts) {
    double v;
    if (DecToDouble(ts, &v) != 0 || !(v >= 0) || v > 2147483647.0) return kDtBadDayNumber;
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
    if (xdec2ts(&dn, &secs, &ns, ts) != kOk) return kDtBadDayNumber;
    u16 y, mo, d, h, mi, s;
    i32 frac;
    if (i2date(dn, &y, &mo, &d, nullptr) != kOk) return kDtBadDayNumber;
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
    if (fmt < 0 || fmt >= kDateFmtCount) return kDtBadDateText;
    const std::string_view pattern = Pattern(datetbl[fmt]);
    if (len < i64(pattern.size())) return kDtNoRoom;
    const bool twoDigitYear = fmt <= 3;
    if (IsInvalidDate(year, month, day) != kOk || (twoDigitYear && (year < 1900 || year > 1999)))
        PutStars(pattern, buf);
    else
        PutDate(pattern, year, month, day, buf);
    return kOk;
}

DrvCode cvTime2Fmtstr(int fmt, int hour, int minute, int second, i32 frac, char* buf, i64 len) {
    if (fmt < 0 || fmt >= kTimeFmtCount) return kDtBadTimeText;
    const std::string_view pattern = Pattern(timetbl[fmt]);
    const i64 plen = i64(pattern.size());
    // The point and the three fraction digits may be dropped from the end of
    // the fraction, wherever it stands; nothing else.
    const size_t point = pattern.find('.');
    const i64 cut = plen - len;
    if (cut > (point == std::string_view::npos ? 0 : 4)) return kDtNoRoom;

    char text[16];
    if (IsInvalidTime(hour, minute, second) != kOk || frac < 0 || frac > 9999) {
        PutStars(pattern, text);
    } else {
        const int ms = frac / 10;
        bool pm = false;
        if (pattern.find('t') != std::string_view::npos) {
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
        PutTime(pattern, hour, minute, second, ms, pm, text);
    }
    if (cut <= 0) {
        std::memcpy(buf, text, pattern.size());
        return kOk;
    }
    const size_t fracEnd = point + 4;
    const size_t keep = fracEnd - size_t(cut);
    std::memcpy(buf, text, keep);
    std::memcpy(buf + keep, text + fracEnd, pattern.size() - fracEnd);
    return kDtFractionCut;
}

DrvCode cvTs2Fmtstr(int dfmt, int tfmt, int year, int month, int day, int hour, int minute,
                    int second, u32 nanos, char* buf, i64 len) {
    const DrvCode rc = cvDate2Fmtstr(dfmt, year, month, day, buf, len);
    if (rc != kOk) return rc;
    const i64 dlen = datetbl[dfmt].len;
    const i64 rest = len - dlen - 1;
    if (rest < 1) return kDtNoRoom;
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
    if (size < 20 || !LocalTime(seconds, &tm)) return kDtNoRoom;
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
