// Day numbers, time numbers and decimal timestamps: the calendar over the
// whole valid range and across the 1752 gap, every date and time format
// written and read back, the writers' buffer rules, parsing, and timestamp
// fractions at the boundaries of their units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "utdate.h"
#include "utdec.h"

using namespace qv;

namespace {

// Fields are plain ints, not the library's 16-bit types, so the tables can hold values such as
// year -5 or 10000, and u16 results compare with them after widening.
struct Ymd {
    int y, m, d;
    bool operator==(const Ymd&) const = default;
};

std::string Text(const Ymd& v) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", v.y, v.m, v.d);
    return b;
}

// Calendar of the tests, written independently of the library.
int MonthLength(int y, int m) {
    // Entry 0 is a filler so the month number indexes the array directly.
    static const int len[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Every fourth year is a leap year before 1752; the century rule applies from then on. So 1700
    // has a 29 February and 1800 has none. 1752 is a leap year under either rule.
    const bool leap = y < 1752 ? y % 4 == 0 : (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : len[m];
}

// Steps one day, jumping from 1752-09-02 straight to 1752-09-14. There is no upper limit: the day
// after 9999-12-31 comes out as 10000-01-01, which EveryDayRoundTrips relies on for its final
// check.
Ymd NextDay(Ymd v) {
    if (v.y == 1752 && v.m == 9 && v.d == 2) return {1752, 9, 14};
    if (++v.d > MonthLength(v.y, v.m)) {
        v.d = 1;
        if (++v.m > 12) v.m = 1, ++v.y;
    }
    return v;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. If
// the conversion fails without writing n, the caller gets -1, which matches no valid day number.
i32 DayOf(int y, int m, int d) {
    i32 n = -1;
    EXPECT_EQ(date2i(i16(y), u16(m), u16(d), &n), 0) << y << "-" << m << "-" << d;
    return n;
}

std::string DecText(const u8* dec) {
    char b[40];
    // A failed conversion returns a marker text, so it shows up as a mismatch instead of reading
    // an unwritten buffer.
    if (DecToStr(dec, b, sizeof b, -1) != 0) return "<refused>";
    return b;
}

TEST(Calendar, AnchorsAndInvalidDates) {
    struct Case {
        int y, m, d;
        // Day 1 is 0001-01-01, so 0004-12-31 is 3 * 365 + 366 = 1461. The 1700 entry is derived
        // from 1 March and shows that 29 February exists and lies directly before it. The two 1752
        // entries differ by one although the dates are twelve apart.
        i32 day;
    } anchors[] = {
        {1, 1, 1, 1},         {4, 12, 31, 1461},     {1700, 2, 29, DayOf(1700, 3, 1) - 1},
        {1752, 9, 2, 639798}, {1752, 9, 14, 639799}, {1970, 1, 1, 719165},
        {1999, 1, 2, 729758}, {2000, 2, 29, 730181}, {9999, 12, 31, 3652061},
    };
    for (const auto& c : anchors) {
        EXPECT_EQ(DayOf(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
        u16 y = 0, m = 0, d = 0;
        // The day-of-year output is optional; null is passed here.
        ASSERT_EQ(i2date(c.day, &y, &m, &d, nullptr), 0);
        EXPECT_EQ((Ymd{y, m, d}), (Ymd{c.y, c.m, c.d}));
    }
    // Covers both ends of the 1752 gap (3 and 13 September), century years without a leap day, and
    // the first year, month and day values outside their ranges.
    const Ymd invalid[] = {{1752, 9, 3},  {1752, 9, 13}, {1800, 2, 29}, {1900, 2, 29},
                           {1999, 2, 29}, {0, 1, 1},     {10000, 1, 1}, {1999, 13, 1},
                           {1999, 0, 10}, {1999, 4, 31}, {1999, 1, 0},  {-5, 1, 1}};
    for (const Ymd& v : invalid) {
        EXPECT_EQ(IsInvalidDate(v.y, v.m, v.d), kInvalidDate) << Text(v);
        i32 n = 77;
        // date2i takes a 16-bit year, so only years that survive the cast unchanged are passed to
        // it.
        if (v.y >= -32768 && v.y <= 32767) {
            EXPECT_EQ(date2i(i16(v.y), u16(v.m), u16(v.d), &n), kInvalidDate) << Text(v);
            // A refused date must leave the output at its old value.
            EXPECT_EQ(n, 77);
        }
    }
    EXPECT_EQ(IsInvalidDate(1752, 2, 29), 0);
    EXPECT_EQ(IsInvalidDate(1600, 2, 29), 0);
    EXPECT_EQ(IsLeapYear(1700), 1);
    EXPECT_EQ(IsLeapYear(1800), 0);
    EXPECT_EQ(IsLeapYear(2000), 1);
    u16 y = 7, m = 7, d = 7, yd = 7;
    // Valid day numbers run from 1 to 3652061, so 0 and 3652062 are the nearest refused
    // neighbours.
    for (i32 bad : {0, -1, 3652062, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(IsInvalidDateint(bad), kInvalidDateInteger);
        EXPECT_EQ(i2date(bad, &y, &m, &d, &yd), kInvalidDateInteger);
    }
    // Four outputs of 7 add up to 28, so one check after all the failed calls covers every output.
    EXPECT_EQ(y + m + d + yd, 28) << "outputs written on failure";
}

// Every day of the valid range: consecutive day numbers are consecutive
// dates, each converts back to its number, and the day of the year counts up.
TEST(Calendar, EveryDayRoundTrips) {
    // The expected date is advanced by NextDay alone, never taken from the library, so an error in
    // i2date cannot carry over into the next expectation.
    Ymd expect{1, 1, 1};
    int expectYday = 1;
    for (i32 n = 1; n <= kMaxDayNumber; ++n) {
        u16 y, m, d, yd;
        ASSERT_EQ(i2date(n, &y, &m, &d, &yd), 0) << n;
        const Ymd got{y, m, d};
        ASSERT_EQ(got, expect) << "day " << n << " is " << Text(got);
        ASSERT_EQ(yd, expectYday) << n;
        i32 back;
        ASSERT_EQ(date2i(i16(y), m, d, &back), 0);
        ASSERT_EQ(back, n) << Text(got);
        const Ymd next = NextDay(got);
        // The day of the year follows the printed date, not the days elapsed: 2 September 1752 is
        // day 246 and 14 September is day 258, so 247 to 257 do not occur in that year. It
        // restarts at 1 when the year changes.
        expectYday = next.y != got.y                               ? 1
                     : (got.m == 9 && got.d == 2 && got.y == 1752) ? 258
                                                                   : yd + 1;
        expect = next;
    }
    // Reaching 10000-01-01 after the last step proves that kMaxDayNumber itself is 9999-12-31.
    EXPECT_EQ(expect, (Ymd{10000, 1, 1}));
}

TEST(TimeNumbers, FieldsAndLimits) {
    struct Case {
        int h, m, s;
        u32 ns;
        DrvCode rc;
        // Time numbers count 1/10000 second and cut off the rest: 10:20:30 is 37230 s, giving
        // 372300000, and 123456789 ns adds 1234, so 372301234. That is why 99999 ns gives 0 and
        // 100000 ns gives 1.
        i32 t;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {10, 20, 30, 123456789, 0, 372301234},
        {23, 59, 59, 999999999, 0, 863999999},
        {24, 0, 0, 0, 0, 864000000},
        {24, 0, 0, 500000000, 0, 864005000},  // beyond the range: splitting refuses it
        {0, 0, 0, 99999, 0, 0},
        {0, 0, 0, 100000, 0, 1},
        {24, 0, 1, 0, kInvalidTime, 0},
        {24, 1, 0, 0, kInvalidTime, 0},
        {25, 0, 0, 0, kInvalidTime, 0},
        {10, 60, 0, 0, kInvalidTime, 0},
        {10, 0, 60, 0, kInvalidTime, 0},
    };
    for (const auto& c : cases) {
        i32 t = -5;
        EXPECT_EQ(time2i(u16(c.h), u16(c.m), u16(c.s), c.ns, &t), c.rc) << c.h << ":" << c.m;
        // The start value -5 must survive a refusal.
        EXPECT_EQ(t, c.rc ? -5 : c.t);
        if (c.rc) continue;
        u16 h, m, s;
        i32 f;
        const DrvCode split = i2time(t, &h, &m, &s, &f);
        // time2i checks hour, minute and second but lets a fraction through at 24:00:00, so its
        // result can exceed kMaxTimeNumber. i2time then refuses to split it.
        EXPECT_EQ(split, t <= kMaxTimeNumber ? 0 : kInvalidTimeInteger);
        if (split == 0) {
            EXPECT_EQ(h * 3600 + m * 60 + s, c.h * 3600 + c.m * 60 + c.s);
            EXPECT_EQ(f, i32(c.ns / 100000));
        }
    }
    EXPECT_EQ(IsInvalidTimeint(-1), kInvalidTimeInteger);
    EXPECT_EQ(IsInvalidTimeint(kMaxTimeNumber), 0);
}

TEST(DateFormats, WrittenTexts) {
    // Both arrays are indexed by format id, so their order must match the rows of datetbl.
    const char* written[] = {"12/31/99",    "12-31-99",    "31/DEC/99",  "31-DEC-99",
                             "12/31/1999",  "12-31-1999",  "1999/12/31", "1999-12-31",
                             "31/DEC/1999", "31-DEC-1999", "31.12.1999"};
    const char* stars[] = {"**/**/**",    "**-**-**",    "**/***/**",  "**-***-**",
                           "**/**/****",  "**-**-****",  "****/**/**", "****-**-**",
                           "**/***/****", "**-***-****", "**.**.****"};
    for (int f = 0; f < kDateFmtCount; ++f) {
        const int len = datetbl[f].len;
        char buf[16];
        // The longest pattern has 11 characters, so the 16-byte buffer keeps at least one '#'
        // behind the text to reveal an extra write.
        std::memset(buf, '#', sizeof buf);
        ASSERT_EQ(cvDate2Fmtstr(f, 1999, 12, 31, buf, len), 0);
        EXPECT_EQ(std::string(buf, size_t(len)), written[f]);
        EXPECT_EQ(buf[len], '#') << "no terminator, nothing past the pattern";
        // An invalid date is not an error for the writer: it returns 0 and fills the digits with
        // stars, keeping the separators.
        ASSERT_EQ(cvDate2Fmtstr(f, 1999, 2, 30, buf, 16), 0);
        EXPECT_EQ(std::string(buf, size_t(len)), stars[f]);
        // Formats 0 to 3 have a two-digit year and can express only 1900 to 1999. 2000 and 1850
        // therefore come out as stars there, and as normal text in the longer formats.
        const bool twoDigits = f <= 3;
        ASSERT_EQ(cvDate2Fmtstr(f, 2000, 1, 1, buf, len), 0);
        EXPECT_EQ(std::string(buf, size_t(len)) == stars[f], twoDigits) << f;
        ASSERT_EQ(cvDate2Fmtstr(f, 1850, 1, 1, buf, len), 0);
        EXPECT_EQ(std::string(buf, size_t(len)) == stars[f], twoDigits) << f;
        std::memset(buf, '#', sizeof buf);
        // One character too few is refused before anything is written, so the first byte is still
        // '#'.
        EXPECT_EQ(cvDate2Fmtstr(f, 1999, 12, 31, buf, len - 1), kDataCvtOverflow);
        EXPECT_EQ(buf[0], '#');
    }
    char buf[16];
    EXPECT_EQ(cvDate2Fmtstr(-1, 1999, 1, 1, buf, 16), kInvalidDateFormat);
    // The any-format id has no single layout, so it works for reading but not for writing.
    EXPECT_EQ(cvDate2Fmtstr(kDateFmtAny, 1999, 1, 1, buf, 16), kInvalidDateFormat);
    ASSERT_EQ(cvDate2Fmtstr(7, 1, 1, 1, buf, 16), 0);
    EXPECT_EQ(std::string(buf, 10), "0001-01-01");
}

// Dates spread over the whole range, in every format, read back with their
// own format id and with the any-format id.
TEST(DateFormats, EveryFormatReadsBack) {
    // A step of 97 days takes about 37,650 samples and drifts through the days of the month,
    // instead of hitting the same ones each time.
    for (i32 n = 1; n <= kMaxDayNumber; n += 97) {
        u16 y, m, d;
        ASSERT_EQ(i2date(n, &y, &m, &d, nullptr), 0);
        for (int f = 0; f < kDateFmtCount; ++f) {
            char buf[16];
            ASSERT_EQ(cvDate2Fmtstr(f, y, m, d, buf, sizeof buf), 0);
            // The writer adds no terminator, so the length must come from the table.
            const std::string_view text(buf, size_t(datetbl[f].len));
            // Years that a two-digit format cannot express were written as stars, and reading
            // stars back must fail under both ids without touching the output.
            const bool writable = f > 3 || (y >= 1900 && y <= 1999);
            for (int id : {f, kDateFmtAny}) {
                i32 back = -1;
                int pos = 0;
                const DrvCode rc = cdate2idate(id, text, &back, &pos);
                if (writable) {
                    ASSERT_EQ(rc, 0) << text << " id " << id;
                    ASSERT_EQ(back, n) << text << " id " << id;
                } else {
                    ASSERT_EQ(rc, kInvalidDateFormat) << text;
                    ASSERT_EQ(back, -1);
                }
            }
        }
    }
}

TEST(DateFormats, Parsing) {
    struct Case {
        int fmt;
        const char* text;
        DrvCode rc;
        Ymd date;
        int pos;  // error position afterwards; -1: not checked
    } cases[] = {
        {0, "1/2/99", 0, {1999, 1, 2}, 8},
        {kDateFmtAny, "01/02/1999", 0, {1999, 1, 2}, 10},
        {kDateFmtAny, "02-jan-1999", 0, {1999, 1, 2}, 11},
        {9, "02-JaN-1999", 0, {1999, 1, 2}, 11},
        {10, "2.1.1999", 0, {1999, 1, 2}, 10},
        {9, "02-xyz-1999", kInvalidDate, {}, -1},  // no month name: month 0
        {7, "1999-02-30", kInvalidDate, {}, -1},
        {7, "1752-09-03", kInvalidDate, {}, -1},
        {7, "1999-01-0x", kInvalidDateFormat, {}, 10},
        {7, "1999/01/02", kInvalidDateFormat, {}, 4},
        {7, "99-01-02", kInvalidDateFormat, {}, 2},  // 'y' requires a digit
        {0, "1/2/9", kInvalidDateFormat, {}, -1},
        {2, "02/ja/99", kInvalidDateFormat, {}, -1},
        {kDateFmtAny, "garbage", kInvalidDateFormat, {}, 0},
        {7, "", kInvalidDateFormat, {}, 0},
        {12, "1999-01-02", kSqlInternal, {}, -1},
        {-1, "1999-01-02", kSqlInternal, {}, -1},
    };
    // After success the position is counted in the full-width pattern, not in the text: "1/2/99"
    // has 6 characters but reports 8, as if it were "01/02/99". After a format error it is the
    // offset of the mismatch, so "1999/01/02" against format 7 reports 4.
    for (const auto& c : cases) {
        i32 day = -1;
        int pos = 0;
        EXPECT_EQ(cdate2idate(c.fmt, c.text, &day, &pos), c.rc) << c.text;
        EXPECT_EQ(day, c.rc == 0 ? DayOf(c.date.y, c.date.m, c.date.d) : -1) << c.text;
        if (c.pos >= 0) {
            EXPECT_EQ(pos, c.pos) << c.text;
        }
    }
    int y, m, d;
    int pos = 0;
    EXPECT_EQ(
        parsedt("dd/mon/yy", "7/Feb/12", &y, &m, &d, nullptr, nullptr, nullptr, nullptr, &pos), 0);
    // parsedt hands back the two year digits as they are: 12, 2 and 7 combine to 120207. The
    // century is not part of its result, whereas cdate2idate reads 99 as 1999.
    EXPECT_EQ(y * 10000 + m * 100 + d, 120207);
    EXPECT_EQ(pos, 9);
    // Here the pattern is at fault, not the text, so the code is kInvalidFormat. It also shows
    // that the position pointer may be null.
    EXPECT_EQ(parsedt("dd?mm", "01?02", &y, &m, &d, nullptr, nullptr, nullptr, nullptr, nullptr),
              kInvalidFormat);
}

struct Hms {
    int h, m, s, frac;  // frac in 1/10000 second
    // Gives the library's time number: 13:05:09 with frac 1239 is 47109 s, so 471091239.
    i32 Number() const { return (h * 3600 + m * 60 + s) * 10000 + frac; }
};

// Turns every outcome into one string, so the tables can compare text only: the written
// characters, the same with " <cut>" after kExceedBuf, or the error code in angle brackets. A
// negative len stands for the pattern's own length.
std::string WriteTime(int fmt, const Hms& t, i64 len = -1) {
    char buf[20];
    std::memset(buf, '#', sizeof buf);
    const i64 plen = timetbl[fmt].len;
    if (len < 0) len = plen;
    const DrvCode rc = cvTime2Fmtstr(fmt, t.h, t.m, t.s, t.frac, buf, len);
    const i64 n = len < plen ? len : plen;  // at most the pattern's length is written
    if (rc != 0 && rc != kExceedBuf) return "<" + std::to_string(rc) + ">";
    // Holds also when len is larger than the pattern: the writer must stop at the pattern's end
    // and add no terminator.
    EXPECT_EQ(buf[n], '#') << "wrote past the buffer";
    return std::string(buf, size_t(n)) + (rc ? " <cut>" : "");
}

// In the 12-hour formats only exact noon and 24:00:00 print as 12; other times in those hours
// print as 00, so 12:30 is "00:30:00 PM". The hidden fraction counts too: one millisecond after
// noon gives "00:00:00 PM". Fractions are cut, not rounded (1239 prints as 123), and a field out
// of range turns the whole text into stars.
TEST(TimeFormats, WrittenTexts) {
    struct Case {
        Hms t;
        int fmt;
        const char* text;
    } cases[] = {
        {{13, 5, 9, 1239}, 0, "13:05:09.123"},
        {{13, 5, 9, 1239}, 1, "13:05:09"},
        {{13, 5, 9, 1239}, 2, "13:05"},
        {{13, 5, 9, 1239}, 3, "13"},
        {{13, 5, 9, 1239}, 4, "01:05:09.123 PM"},
        {{13, 5, 9, 1239}, 8, "PM 01:05:09.123"},
        {{13, 5, 9, 1239}, 11, "PM 01"},
        {{12, 0, 0, 0}, 5, "12:00:00 PM"},  // noon
        {{12, 0, 0, 0}, 9, "PM 12:00:00"},
        {{12, 0, 0, 0}, 7, "12 PM"},
        {{12, 0, 0, 0}, 4, "12:00:00.000 PM"},
        {{12, 0, 0, 10}, 5, "00:00:00 PM"},  // a millisecond after noon
        {{24, 0, 0, 0}, 5, "12:00:00 AM"},   // the end of the day
        {{24, 0, 0, 0}, 1, "24:00:00"},
        {{12, 30, 0, 0}, 5, "00:30:00 PM"},
        {{0, 30, 0, 0}, 5, "00:30:00 AM"},
        {{0, 0, 0, 0}, 6, "00:00 AM"},
        {{11, 59, 59, 9999}, 10, "AM 11:59"},
        {{23, 59, 59, 9999}, 4, "11:59:59.999 PM"},
        {{25, 0, 0, 0}, 4, "**:**:**.*** **"},
        {{24, 0, 1, 0}, 1, "**:**:**"},
        {{10, 0, 0, 10000}, 0, "**:**:**.***"},
        {{10, 0, 0, -1}, 11, "** **"},
        {{99, 99, 99, 99}, 8, "** **:**:**.***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteTime(c.fmt, c.t), c.text) << c.t.h << ":" << c.t.m << " fmt " << c.fmt;
}

// A short buffer costs fraction digits only, and the AM/PM marker is kept. Format 4 is 15 long: 14
// loses one digit, 11 loses the point as well, and 10 would cut the seconds and is refused.
// Formats without a fraction have nothing to give up, so one missing character is already an
// error.
TEST(TimeFormats, BufferLengths) {
    const Hms t{10, 20, 30, 4560};
    struct Case {
        int fmt;
        i64 len;
        const char* text;
    } cases[] = {
        {4, 16, "10:20:30.456 AM"},
        {4, 15, "10:20:30.456 AM"},
        {4, 14, "10:20:30.45 AM <cut>"},
        {4, 13, "10:20:30.4 AM <cut>"},
        {4, 12, "10:20:30. AM <cut>"},
        {4, 11, "10:20:30 AM <cut>"},
        {4, 10, "<5002>"},
        {0, 12, "10:20:30.456"},
        {0, 11, "10:20:30.45 <cut>"},
        {0, 8, "10:20:30 <cut>"},
        {0, 7, "<5002>"},
        {8, 14, "AM 10:20:30.45 <cut>"},
        {8, 11, "AM 10:20:30 <cut>"},
        {8, 10, "<5002>"},
        {1, 7, "<5002>"},
        {1, 9, "10:20:30"},
        {11, 4, "<5002>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteTime(c.fmt, t, c.len), c.text) << c.fmt << "/" << c.len;
    char buf[16];
    EXPECT_EQ(cvTime2Fmtstr(-1, 1, 2, 3, 0, buf, 16), kInvalidTimeFormat);
    EXPECT_EQ(cvTime2Fmtstr(kTimeFmtAny, 1, 2, 3, 0, buf, 16), kInvalidTimeFormat);
}

// Every second of the day (with a varying fraction) in every time format,
// read back with the format's own id and the any-format id: the value comes
// back to the format's resolution.  24:00:00 in a 12-hour format comes back
// as midnight.
TEST(TimeFormats, EveryFormatReadsBack) {
    // An ASSERT inside the lambda ends only the current call, so the loop below goes on to the
    // next time.
    auto check = [](const Hms& t) {
        for (int f = 0; f < kTimeFmtCount; ++f) {
            const std::string_view pattern = timetbl[f].pattern;
            char buf[16];
            ASSERT_EQ(cvTime2Fmtstr(f, t.h, t.m, t.s, t.frac, buf, sizeof buf), 0);
            const std::string_view text(buf, size_t(timetbl[f].len));
            Hms want = t;
            // The expectation loses what the pattern cannot show. For 13:05:09 with frac 1239, a
            // pattern with milliseconds keeps 1230, one without 's' gives 13:05:00, and one
            // without ':' gives 13:00:00.
            if (pattern.find('f') == pattern.npos) want.frac = 0;
            want.frac -= want.frac % 10;  // milliseconds
            if (pattern.find('s') == pattern.npos) want.s = 0;
            if (pattern.find(':') == pattern.npos) want.m = 0;
            if (t.h == 24 && pattern.find('t') != pattern.npos) want.h = 0;
            for (int id : {f, kTimeFmtAny}) {
                i32 back = -1;
                ASSERT_EQ(ctime2itime(id, text, &back, nullptr), 0) << text << " id " << id;
                ASSERT_EQ(back, want.Number()) << text << " id " << id;
            }
        }
    };
    // The multiplier 37 shares no factor with 10000, so the fraction runs through all 10000 values
    // before it repeats.
    for (int sec = 0; sec < 86400; ++sec)
        check(Hms{sec / 3600, sec / 60 % 60, sec % 60, sec * 37 % 10000});
    check(Hms{24, 0, 0, 0});
}

TEST(TimeFormats, Parsing) {
    struct Case {
        int fmt;
        const char* text;
        DrvCode rc;
        Hms t;
        int pos;  // -1: not checked
    } cases[] = {
        {kTimeFmtAny, "12:00:00 AM", 0, {0, 0, 0, 0}, 11},
        {kTimeFmtAny, "12:00:00 PM", 0, {12, 0, 0, 0}, 11},
        {kTimeFmtAny, "00:30:00 PM", 0, {12, 30, 0, 0}, 11},
        {kTimeFmtAny, "00:30:00 AM", 0, {0, 30, 0, 0}, 11},
        {6, "12:30 PM", 0, {12, 30, 0, 0}, 8},
        {kTimeFmtAny, "12 am", 0, {0, 0, 0, 0}, 5},
        {kTimeFmtAny, "pm 1:02:03.4", 0, {13, 2, 3, 4000}, 14},
        {kTimeFmtAny, "10:20:30.5 pm", 0, {22, 20, 30, 5000}, 14},
        {kTimeFmtAny, "1:2", 0, {1, 2, 0, 0}, 5},
        {kTimeFmtAny, "24:00:00", 0, {24, 0, 0, 0}, 8},
        {0, "10:20:30.12345", kDataCvtTruncated, {10, 20, 30, 1230}, 15},
        {kTimeFmtAny, "24:00:01", kInvalidTime, {}, -1},
        {kTimeFmtAny, "13:00 PM", kInvalidTime, {}, -1},
        {0, "10:20:30.", kInvalidTimeFormat, {}, 9},  // "fff" needs a digit
        {1, "10:20", kInvalidTimeFormat, {}, 5},
        {5, "10:20:30 XM", kInvalidTimeFormat, {}, 9},
        {kTimeFmtAny, "", kInvalidTimeFormat, {}, -1},
        {kTimeFmtAny, "noon", kInvalidTimeFormat, {}, 0},
        {13, "10:20", kSqlInternal, {}, -1},
    };
    // The reader takes both 12-hour spellings: "12:00:00 PM" and "00:30:00 PM" both fall in the
    // hour after noon. With a marker, hour 13 is an invalid time, not a format error.
    for (const auto& c : cases) {
        i32 t = -1;
        int pos = 0;
        EXPECT_EQ(ctime2itime(c.fmt, c.text, &t, &pos), c.rc) << c.text;
        // kDataCvtTruncated is a warning: the value is still stored, cut to milliseconds, so
        // .12345 becomes 1230. Every other non-zero code must leave t at -1.
        EXPECT_EQ(t, (c.rc == 0 || c.rc == kDataCvtTruncated) ? c.t.Number() : -1) << c.text;
        if (c.pos >= 0) {
            EXPECT_EQ(pos, c.pos) << c.text;
        }
    }
}

TEST(Timestamps, WrittenAsText) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(cvTs2Fmtstr(7, 0, 1999, 1, 2, 10, 20, 30, 5000000, buf, 23), 0);
    // 23 characters are 10 for the date, one blank and 12 for the time. 5000000 ns is 5 ms, so
    // .005, and the '#' behind it shows that no terminator is added.
    EXPECT_EQ(std::string(buf, 24), "1999-01-02 10:20:30.005#");
    EXPECT_EQ(cvTs2Fmtstr(7, 0, 1999, 1, 2, 10, 20, 30, 5000000, buf, 22), kExceedBuf);
    EXPECT_EQ(std::string(buf, 22), "1999-01-02 10:20:30.00");
    EXPECT_EQ(cvTs2Fmtstr(9, 5, 1999, 1, 2, 12, 0, 0, 0, buf, 32), 0);
    EXPECT_EQ(std::string(buf, 23), "02-JAN-1999 12:00:00 PM");
    // Date and blank take 11 of the 12 characters, leaving one for a two-digit hour. With 13 it
    // fits.
    EXPECT_EQ(cvTs2Fmtstr(7, 3, 1999, 1, 2, 10, 0, 0, 0, buf, 12),
              kDataCvtOverflow);  // no time room
    EXPECT_EQ(cvTs2Fmtstr(7, 3, 1999, 1, 2, 10, 0, 0, 0, buf, 13), 0);
    EXPECT_EQ(std::string(buf, 13), "1999-01-02 10");
    EXPECT_EQ(cvTs2Fmtstr(7, 1, 1999, 1, 2, 10, 0, 0, 0, buf, 9), kDataCvtOverflow);
    EXPECT_EQ(cvTs2Fmtstr(11, 1, 1999, 1, 2, 10, 0, 0, 0, buf, 32), kInvalidDateFormat);
    EXPECT_EQ(cvTs2Fmtstr(7, 12, 1999, 1, 2, 10, 0, 0, 0, buf, 32), kInvalidTimeFormat);
    // Invalid fields are starred in both halves, and the call still reports success.
    EXPECT_EQ(cvTs2Fmtstr(7, 0, 9999, 99, 99, 99, 99, 99, 999999999, buf, 32), 0);
    EXPECT_EQ(std::string(buf, 23), "****-**-** **:**:**.***");
}

// The value is the day number plus the fraction of the day to ten places: 10:20:30 is 37230 /
// 86400 = 0.4309027778. 24:00:00 is a whole day and so becomes the next date at zero. Leading
// blanks are skipped and not counted in the position, but a second blank between date and time is
// refused.
TEST(Timestamps, TextToDecimal) {
    struct Case {
        int dfmt, tfmt;
        const char* text;  // string literals: read-only memory
        DrvCode rc;
        const char* value;
        int pos;  // -1: not checked
    } cases[] = {
        {kDateFmtAny, kTimeFmtAny, "1999-01-02 10:20:30", 0, "729758.4309027778", 19},
        {7, 1, "1999-01-02 10:20:30", 0, "729758.4309027778", 19},
        {kDateFmtAny, kTimeFmtAny, "1999-01-02", 0, "729758.0000000000", 10},
        {kDateFmtAny, kTimeFmtAny, "   01/02/1999", 0, "729758.0000000000", 10},
        {kDateFmtAny, kTimeFmtAny, "1999-01-02 24:00:00", 0, "729759.0000000000", -1},
        {kDateFmtAny, kTimeFmtAny, "1999-01-02 12:00:00 pm", 0, "729758.5000000000", -1},
        {kDateFmtAny, kTimeFmtAny, "1999-01-02 10:20:30.12345", kDataCvtTruncated,
         "729758.4309042014", -1},
        {kDateFmtAny, kTimeFmtAny, "", kInvalidTimestampFormat, nullptr, -1},
        {kDateFmtAny, kTimeFmtAny, "1999-01-02 xx", kInvalidTimestampFormat, nullptr, 11},
        {kDateFmtAny, kTimeFmtAny, "1999-01-02  10:20", kInvalidTimestampFormat, nullptr, -1},
        {kDateFmtAny, 1, "1999-01-02 10:20", kInvalidTimestampFormat, nullptr, 16},
        {kDateFmtAny, 13, "1999-01-02 10:20", kSqlInternal, nullptr, -1},
        {12, kTimeFmtAny, "1999-01-02 10:20", kSqlInternal, nullptr, -1},
        {kDateFmtAny, kTimeFmtAny, "1999-02-30 10:20", kInvalidDate, nullptr, -1},
        {kDateFmtAny, kTimeFmtAny, "abc 10:20", kInvalidDateFormat, nullptr, -1},
        {kDateFmtAny, kTimeFmtAny, "1999-01-02 25:00:00", kInvalidTime, nullptr, -1},
    };
    for (const auto& c : cases) {
        u8 ts[kDecBufSize];
        // The fill byte shows both that a failure writes nothing and that a success stops after
        // kTimestampLen bytes.
        std::memset(ts, 0xEE, sizeof ts);
        int pos = 0;
        EXPECT_EQ(cts2dec(c.dfmt, c.tfmt, c.text, ts, &pos), c.rc) << c.text;
        if (c.value) {
            // Precision 17 and scale 10 leave seven digits for the day number, enough for 3652061.
            EXPECT_EQ(ts[0], 17);
            EXPECT_EQ(ts[1], 10);
            EXPECT_EQ(DecText(ts), c.value) << c.text;
            EXPECT_EQ(ts[kTimestampLen], 0xEE);
        } else {
            EXPECT_EQ(ts[0], 0xEE) << c.text;
        }
        if (c.pos >= 0) {
            EXPECT_EQ(pos, c.pos) << c.text;
        }
    }
}

// Every millisecond of a second at the edges of the day, on days across the
// range (seven-digit day numbers included), survives fields -> decimal ->
// fields; so does the whole day in steps of 7 ms on one date.
TEST(Timestamps, FieldsRoundTripToTheMillisecond) {
    // 2738-11-27 is day 1000001, just past the step from six to seven digits.
    const Ymd days[] = {{1, 1, 1},    {1752, 9, 2},   {1752, 9, 14},
                        {1999, 1, 2}, {2738, 11, 27}, {9999, 12, 31}};
    // Both sides of noon and the two ends of the day.
    const int seconds[] = {0, 1, 43199, 43200, 86398, 86399};
    // One unit of the tenth decimal is 8.64 microseconds, fine enough to restore every millisecond
    // but not every nanosecond. Callers must therefore pass whole milliseconds for the last
    // comparison to hold.
    auto roundTrip = [](const Ymd& d, int sec, u32 ns) {
        u8 ts[kDecBufSize];
        ASSERT_EQ(ts2dec(i16(d.y), u16(d.m), u16(d.d), u16(sec / 3600), u16(sec / 60 % 60),
                         u16(sec % 60), ns, ts),
                  0);
        i16 y;
        u16 m, dd, h, mi, s;
        u32 f;
        ASSERT_EQ(dec2ts(ts, &y, &m, &dd, &h, &mi, &s, &f), 0) << Text(d) << " " << sec;
        ASSERT_EQ((Ymd{y, m, dd}), d) << sec << " " << ns;
        ASSERT_EQ(h * 3600 + mi * 60 + s, sec) << Text(d) << " " << ns;
        ASSERT_EQ(f, ns) << Text(d) << " " << sec;
    };
    for (const Ymd& d : days)
        for (int sec : seconds)
            for (u32 ms = 0; ms < 1000; ++ms) roundTrip(d, sec, ms * 1000000);
    // The step is 6979 ms. It shares no factor with 1000, so the millisecond part takes all 1000
    // values along the way.
    for (int t = 0; t < 86400000; t += 7 * 997)
        roundTrip(Ymd{2024, 2, 29}, t / 1000, u32(t % 1000) * 1000000);
}

TEST(Timestamps, FractionBoundaries) {
    u8 ts[kDecBufSize];
    i16 y;
    u16 m, d, h, mi, s;
    u32 f;
    // Splits the shared ts into the shared fields and returns them as text, so each ts2dec call
    // below must come directly before its split.
    auto split = [&]() {
        EXPECT_EQ(dec2ts(ts, &y, &m, &d, &h, &mi, &s, &f), 0);
        char b[64];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%09u", y, m, d, h, mi, s, f);
        return std::string(b);
    };
    // 999999999 ns keeps 9999/10000 s and rounds to the next second, here the
    // next day.
    ASSERT_EQ(ts2dec(1999, 12, 31, 23, 59, 59, 999999999, ts), 0);
    EXPECT_EQ(split(), "2000-01-01 00:00:00.000000000");
    ASSERT_EQ(ts2dec(1999, 12, 31, 23, 59, 59, 999400000, ts), 0);
    // 999400000 ns is kept as 9994 units, or 999.4 ms, which rounds down to 999. The nearest
    // millisecond decides, as with 0.4 and 0.6 ms below.
    EXPECT_EQ(split(), "1999-12-31 23:59:59.999000000");
    ASSERT_EQ(ts2dec(1999, 12, 31, 10, 0, 0, 99999, ts), 0);  // below 1/10000 s: dropped
    EXPECT_EQ(split(), "1999-12-31 10:00:00.000000000");
    ASSERT_EQ(ts2dec(1999, 12, 31, 10, 0, 0, 400000, ts), 0);  // 0.4 ms
    EXPECT_EQ(split(), "1999-12-31 10:00:00.000000000");
    ASSERT_EQ(ts2dec(1999, 12, 31, 10, 0, 0, 600000, ts), 0);  // 0.6 ms
    EXPECT_EQ(split(), "1999-12-31 10:00:00.001000000");
    ASSERT_EQ(ts2dec(1999, 12, 31, 24, 0, 0, 0, ts), 0);
    EXPECT_EQ(split(), "2000-01-01 00:00:00.000000000");
    ASSERT_EQ(ts2dec(1752, 9, 2, 23, 59, 59, 999999999, ts), 0);  // over the gap
    EXPECT_EQ(split(), "1752-09-14 00:00:00.000000000");
    // The last instant rounds past 9999-12-31.
    ASSERT_EQ(ts2dec(9999, 12, 31, 23, 59, 59, 999999999, ts), 0);
    // ts2dec accepts the fields because they are valid; the carry to day 3652062 appears only when
    // the value is split.
    EXPECT_EQ(dec2ts(ts, &y, &m, &d, &h, &mi, &s, &f), kInvalidDateInteger);

    EXPECT_EQ(ts2dec(1752, 9, 3, 0, 0, 0, 0, ts), kInvalidDate);
    EXPECT_EQ(ts2dec(1999, 1, 1, 24, 0, 1, 0, ts), kInvalidTime);
    // Eight digits do not fit into the seven before the decimal point.
    EXPECT_EQ(xts2dec(12345678, 0, 0, ts), kInvalidDateInteger);

    i32 day, secs;
    u32 ns;
    // One more than the largest 32-bit signed number, so the day cannot be stored in an i32.
    ASSERT_EQ(DecFromAsc("2147483648", 10, 0, ts, 17, 0), 0);
    EXPECT_EQ(xdec2ts(&day, &secs, &ns, ts), kInvalidDateInteger);
    // The third argument is the scale of the digits: "-10" with scale 1 is -1.0, and "05" below is
    // 0.5.
    ASSERT_EQ(DecFromAsc("-10", 3, 1, ts, 17, 10), 0);
    EXPECT_EQ(xdec2ts(&day, &secs, &ns, ts), kInvalidDateInteger);
    ASSERT_EQ(DecFromAsc("05", 2, 1, ts, 17, 10), 0);  // day 0 at noon
    EXPECT_EQ(xdec2ts(&day, &secs, &ns, ts), 0);
    // Seconds stay below 100000, so this single sum checks the day and the seconds together.
    EXPECT_EQ(day * 100000 + secs, 43200);
    // xdec2ts allows day 0, but it has no calendar date, so dec2ts refuses the same value.
    EXPECT_EQ(dec2ts(ts, &y, &m, &d, &h, &mi, &s, &f), kInvalidDateInteger);
    ts[0] = 18;
    EXPECT_EQ(dec2ts(ts, &y, &m, &d, &h, &mi, &s, &f), kInvalidDateInteger);
}

// xts2dec works on unpacked decimals; it must give the bytes of its packed
// composition (the fraction by DecFromNumeric, addid, DecToDec to scale 10)
// for every day, second and fraction, including the failures.
TEST(Timestamps, UnpackedFormEqualsThePackedComposition) {
    auto packed = [](i32 day, i32 seconds, u32 nanos, u8* ts) -> DrvCode {
        double f = (seconds + nanos * 1e-9) / 86400;
        const double tenth = f * 1e10;
        // Rounds half up before the later cut to ten places. For 37230 s the scaled value is
        // 4309027777.8; the .8 adds one unit, and the cut then leaves .4309027778.
        if (tenth - std::floor(tenth) >= 0.5) f += 1e-10;
        u8 frac[kDecBufSize];
        u8 sum[kDecBufSize];
        if (DecFromNumeric(f, frac, 8) != 0 || addid(day, frac, sum) != 0 ||
            DecToDec(sum, kDecMaxPrecision, 10, sum) != 0)
            return kInvalidDateInteger;
        // Copies only the timestamp's own bytes, so the fill bytes behind it stay and must match
        // in the comparison as well.
        std::memcpy(ts, sum, kTimestampLen);
        return kOk;
    };
    // A fixed seed repeats the same sequence on each run, so a failing case can be reproduced.
    std::mt19937_64 rng(99);
    auto check = [&](i32 day, i32 seconds, u32 nanos) {
        u8 got[kDecBufSize], want[kDecBufSize];
        std::memset(got, 0xEE, sizeof got);
        std::memset(want, 0xEE, sizeof want);
        ASSERT_EQ(xts2dec(day, seconds, nanos, got), packed(day, seconds, nanos, want))
            << day << " " << seconds << " " << nanos;
        // Compares the whole buffers: after a failure the expected one is still all fill bytes, so
        // xts2dec must not have written anything either.
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << day << " " << seconds << " " << nanos;
    };
    for (int i = 0; i < 300000; i++) {
        const i32 day = i32(rng() % 3652062);
        const i32 secs = i32(rng() % 86400);
        check(day, secs, u32(rng() % 1000) * 1000000);
        check(day, secs, u32(rng() % 1000000000));
    }
    // 9999999 and 10000000 lie on either side of the seven-digit limit. Negative days and seconds
    // outside the day are included too; only agreement between both ways is required for them, not
    // success.
    for (i32 day : {0, 1, 9, 10, 999999, 1000000, 3652061, 9999999, 10000000, -1, -5000000}) {
        for (i32 secs : {0, 1, 43200, 86399, 86400, -1}) {
            for (u32 ns : {0u, 1u, 99999u, 100000u, 500000u, 999000000u, 999999999u}) {
                check(day, secs, ns);
            }
        }
    }
}

TEST(FormatTables, MapAndNames) {
    for (const DtFmtRow* table : {datetbl, timetbl}) {
        int n = 0;
        // A row with id -1 ends each table. Ids must equal row positions, because the other tests
        // index datetbl and timetbl directly by format id.
        for (const DtFmtRow* r = table; r->id != -1; ++r, ++n) {
            EXPECT_EQ(r->id, n);
            EXPECT_EQ(size_t(r->len), std::strlen(r->pattern));
            int id = -1;
            EXPECT_EQ(sql_mapfmt(table, r->pattern, &id), 0);
            EXPECT_EQ(id, n);
        }
        EXPECT_EQ(n, table == datetbl ? kDateFmtCount : kTimeFmtCount);
        int id = 42;
        // Names match exactly: case, a trailing blank and a mere prefix all count as a miss, and a
        // miss leaves id at 42.
        for (const char* miss : {"UNKNOWN", "", "YYYY-MM-DD", "yyyy-mm-dd ", "HH:MM"})
            EXPECT_EQ(sql_mapfmt(table, miss, &id), -1) << miss;
        EXPECT_EQ(id, 42);
    }
    EXPECT_STREQ(dateFmt(7), "yyyy-mm-dd");
    // 11 and 12 lie one past the last date and time format; such an id yields the pattern of
    // format 0.
    EXPECT_STREQ(dateFmt(11), "mm/dd/yy");
    EXPECT_STREQ(timeFmt(12), "hh:mm:ss.fff");
    EXPECT_STREQ(timeFmt(kTimeFmtOutDefault), "hh:mm:ss");
    // Month names are indexed from 1, like month numbers.
    EXPECT_STREQ(gbMonth_name[12], "DEC");
}

TEST(Clock, TodayAndLocalTimeText) {
    u16 y, m, d;
    getCurDate(&y, &m, &d);
    EXPECT_EQ(IsInvalidDate(y, m, d), 0);
    EXPECT_EQ(IsInvalidDateint(getCurDateint()), 0);
    UtTimeVal t;
    utTime(&t);
    // The clock is read in whole seconds, so the microseconds are zero.
    EXPECT_EQ(t.micros, 0);
    EXPECT_GT(t.seconds, 1600000000);

    const char* oldTz = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards oldTz
    // serves only to tell whether TZ was set at all.
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC0", 1);
    // Makes the C library reread TZ, so the expected text does not depend on the machine's zone.
    // The checks up to the restore are EXPECTs; an ASSERT would return early and leave the changed
    // zone to later tests.
    tzset();
    char buf[24];
    // 365 days after the start of 1970 is 1 January 1971, and 3723 s is 1 h 2 min 3 s.
    EXPECT_EQ(utTimeToStr(86400 * 365 + 3723, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1971/01/01 01:02:03");
    // The text has 19 characters and, unlike the date and time writers, this function adds a
    // terminator, so it needs 20 bytes.
    EXPECT_EQ(utTimeToStr(0, buf, 19), kDataCvtOverflow);
    EXPECT_EQ(utNowStr(buf, sizeof buf), 0);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
