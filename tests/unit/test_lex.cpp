// The SQL literal lexer: every literal kind, operators, errors and their
// positions, the capacity rule, escape clauses and typed suffixes, and the
// double-byte code sets with their tables and readers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utdate.h"
#include "utlex.h"

using namespace qv;

namespace {

// Connection defaults: any date and any time format on input.
constexpr i16 kDefaultFmtIds[6] = {
    kDateFmtAny, kDateFmtOutDefault, kTimeFmtAny, kTimeFmtOutDefault, 0, 0};

// The scanner takes its options from the token it fills: the format ids, cStrings and noEscapes.
// Zeroing the rest turns C strings off and leaves escape clauses on.
LxToken freshToken() {
    LxToken t{};
    std::memcpy(t.fmtIds, kDefaultFmtIds, sizeof t.fmtIds);
    return t;
}

// Scans the first token of text, with the value capacity the text's length
// unless one is given.
LxToken scan1(const std::string& text, i32 capacity = -1, LxToken t = freshToken()) {
    // pos is the index of the last character already read, hence -1 before the first. The scanner
    // is also given the index of the last character, not the length, so an empty text passes -1
    // for both.
    i32 pos = -1;
    lxScanner(text.data(), &pos, static_cast<i32>(text.size()) - 1,
              capacity < 0 ? static_cast<i32>(text.size()) : capacity, 0, &t);
    return t;
}

// Scans text to its end and gives the kinds of the tokens (the end not
// included).
std::vector<int> kinds(const std::string& text) {
    std::vector<int> out;
    LxToken t = freshToken();
    i32 pos = -1;
    // The limit ends the loop if the scanner stops moving forward, so such a mistake fails a test
    // instead of hanging it.
    for (int guard = 0; guard < 64; ++guard) {
        lxScanner(text.data(), &pos, static_cast<i32>(text.size()) - 1,
                  static_cast<i32>(text.size()), 0, &t);
        if (t.kind == kLxEnd) break;
        out.push_back(t.kind);
        // A code of 100 or more ends the scan after its token was listed, so a failing text shows
        // kLxError as its last entry. Lower codes are warnings and the scan goes on.
        if (t.error >= 100) break;
    }
    return out;
}

i32 valueI32(const LxToken& t) {
    i32 v;
    // value is an area of raw bytes, and copying them out needs no alignment.
    std::memcpy(&v, t.value, sizeof v);
    return v;
}

double valueDouble(const LxToken& t) {
    double v;
    std::memcpy(&v, t.value, sizeof v);
    return v;
}

// A decimal's value starts with a 2-byte scale, followed by the sign and the digits as characters.
// The token's length counts the sign and digits only: for "-.5" the scale is 1, the characters are
// "-5" and the length is 2.
u16 decimalScale(const LxToken& t) {
    u16 s;
    std::memcpy(&s, t.value, sizeof s);
    return s;
}

std::string decimalDigits(const LxToken& t) {
    return std::string(reinterpret_cast<const char*>(t.value + 2),
                       static_cast<std::size_t>(t.length));
}

std::string valueText(const LxToken& t) {
    // Uses the length, not a terminator: a value that fills its capacity has none, and a binary
    // value may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(t.value), static_cast<std::size_t>(t.length));
}

// Every test leaves the process in the single-byte code set.
struct LexTest : ::testing::Test {
    // The code set is process-wide state, so a test that left another one active would change how
    // later tests read bytes above 0x7F.
    void TearDown() override { useCodeSet(0); }
    static void useCodeSet(int code) {
        // Both calls are needed to switch: the first fills the lead byte and identifier tables,
        // the second picks the character reader and the identifier shortener that go with them.
        initDbcsMap(code);
        initLxFunc(code);
    }
};

TEST_F(LexTest, Integers) {
    struct Case {
        const char* text;
        i32 value;
        // Tells whether a sign was written, not whether the value is negative: "+7" has 1 and
        // "007" has 0.
        u8 isSigned;
        // Index of the token's last character, so "12)" ends at 1 and the bracket is left for the
        // next scan.
        i32 end;
    } cases[] = {
        {"-12", -12, 1, 2},
        {"+7", 7, 1, 1},
        {"007", 7, 0, 2},
        {"0", 0, 0, 0},
        {"2147483647", 2147483647, 0, 9},  // ten digits that fit: integer
        {"-2147483648", -2147483647 - 1, 1, 10},
        {"000000000000000000000001", 1, 0, 23},  // leading zeros are no digits
        {"12)", 12, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxInteger);
        EXPECT_EQ(t.error, 0);
        EXPECT_EQ(t.length, 4);
        EXPECT_EQ(valueI32(t), c.value);
        EXPECT_EQ(t.isSigned, c.isSigned);
        EXPECT_EQ(t.start, 0);
        EXPECT_EQ(t.end, c.end);
    }
}

TEST_F(LexTest, Decimals) {
    struct Case {
        const char* text;
        // Digits after the point once trailing zeros are dropped: "1.50" becomes 15 with scale 1.
        // At most 17 digits are kept, and only fraction digits may be cut: "1234567890.1234567890"
        // has ten before the point, so seven of its fraction remain, with the warning
        // kLxFractionCut.
        u16 scale;
        const char* digits;  // sign and digits
        u16 error;
    } cases[] = {
        {"-.5", 1, "-5", 0},
        {".5", 1, "+5", 0},
        {"1.50", 1, "+15", 0},
        {"1.", 0, "+1", 0},
        {"0.000", 0, "+0", 0},
        {"2147483648", 0, "+2147483648", 0},    // above the 32-bit range
        {"12345678901", 0, "+12345678901", 0},  // eleven digits
        {"-99999999999999999", 0, "-99999999999999999", 0},
        {"1234567890.1234567890", 7, "+12345678901234567", kLxFractionCut},
        {"1.2345678901234567000009", 16, "+12345678901234567", kLxFractionCut},
        {"1.00000000000000000009", 0, "+1", kLxFractionCut},  // cut, then zeros dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxDecimal);
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(decimalScale(t), c.scale);
        EXPECT_EQ(decimalDigits(t), c.digits);
        // The whole number is consumed even when digits were cut; otherwise the rest would come
        // back as another token.
        EXPECT_EQ(t.end, static_cast<i32>(std::strlen(c.text)) - 1);
    }
}

TEST_F(LexTest, Doubles) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1e5", 1e5},
        {"-1.5E-3", -1.5e-3},
        {"+2.e2", 200.0},
        {".5e1", 5.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"0e999", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxDouble);
        EXPECT_EQ(t.error, 0);
        EXPECT_EQ(t.length, 8);
        // Compared for exact equality, so the conversion must give the same double as the compiler
        // does for the literal. "0e999" is plain zero, since a zero mantissa cannot overflow.
        EXPECT_EQ(valueDouble(t), c.value);
    }
}

TEST_F(LexTest, NumberErrors) {
    struct Case {
        const char* text;
        u16 error;
        // What the position means depends on the error. A syntax error points at the character
        // that broke the number, as in "12abc" at 2, or at the last one if the text ends early.
        // Too many digits points at the eighteenth digit, index 17. The range errors stay at the
        // start, 0.
        i32 end;
        // The quoted text runs from the token's start through the error position, so "12abc" is
        // reported as "12a".
        const char* msgArg;
    } cases[] = {
        {"12abc", kLxSyntax, 2, "\"12a\""},
        {"1e", kLxSyntax, 1, "\"1e\""},
        {"1e+", kLxSyntax, 2, "\"1e+\""},
        {"-3.5x", kLxSyntax, 4, "\"-3.5x\""},
        {"123456789012345678", kLxTooManyDigits, 17, ": 17"},
        {"123456789012345678.5", kLxTooManyDigits, 17, ": 17"},
        {"1e400", kLxOverflow, 0, ": -1.797693e+308 to 1.797693e+308 "},
        {"-1e400", kLxOverflow, 0, ": -1.797693e+308 to 1.797693e+308 "},
        {"1e-400", kLxUnderflow, 0, ": 2.225074e-308"},
        {"0.0001e-400", kLxUnderflow, 0, ": 2.225074e-308"},
        {"2e-310", kLxUnderflow, 0, ": 2.225074e-308"},  // below the smallest normal double
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxError);
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(t.end, c.end);
        EXPECT_STREQ(t.msgArg, c.msgArg);
        EXPECT_STREQ(t.origin, kLxOrigin);
        EXPECT_GT(t.line, 0);
    }
}

TEST_F(LexTest, SignWithoutDigitIsAnOperator) {
    LxToken t = scan1("- 12");
    EXPECT_EQ(t.kind, 11);
    EXPECT_EQ(t.end, 0);
    EXPECT_EQ(kinds("- 12"), (std::vector<int>{11, kLxInteger}));
    // A sign directly before a digit joins the number even after an operand, so "a-1" gives no
    // operator at all. A parser that uses these tokens has to take an identifier followed by a
    // signed integer as a subtraction.
    EXPECT_EQ(kinds("a-1"), (std::vector<int>{kLxIdent, kLxInteger}));
    // A point without a digit behind it does not start a number either, so sign, point and name
    // come out one by one.
    EXPECT_EQ(kinds("-.x"), (std::vector<int>{11, 4, kLxIdent}));
}

TEST_F(LexTest, SyntaxErrorQuotesAtMost74Characters) {
    for (int digits : {72, 73, 74, 80}) {
        SCOPED_TRACE(digits);
        std::string text(static_cast<std::size_t>(digits), '1');
        text += 'x';
        LxToken t = scan1(text);
        EXPECT_EQ(t.error, kLxSyntax);
        EXPECT_EQ(t.end, digits);
        // The added x counts too: 73 digits make 74 characters, quoted whole, while 74 digits make
        // 75, quoted as the first 74 and three dots.
        std::string quoted = text.size() >= 75 ? text.substr(0, 74) + "..." : text;
        EXPECT_EQ(std::string(t.msgArg), "\"" + quoted + "\"");
    }
}

TEST_F(LexTest, Operators) {
    struct Case {
        const char* text;
        int kind;
        i32 end;
        // The field to test for failure. A stray character keeps its own byte as the kind instead
        // of kLxError, so a check of the kind alone would miss it. The byte counts as unsigned:
        // 0xE9 stays 0xE9.
        u16 error;
    } cases[] = {
        {">=", kLxGe, 1, 0},
        {"<=", kLxLe, 1, 0},
        {"<>", kLxNe, 1, 0},
        {"!=", kLxNe, 1, 0},
        {"||", kLxConcat, 1, 0},
        {">", 7, 0, 0},
        {"<", 9, 0, 0},
        {"!", 13, 0, 0},
        {"=", 5, 0, 0},
        {":", 2, 0, 0},
        {",", 3, 0, 0},
        {"(", 10, 0, 0},
        {")", 17, 0, 0},
        {"%", 14, 0, 0},
        {"?", 16, 0, 0},
        {";", 18, 0, 0},
        {"/", 19, 0, 0},
        {"*", 20, 0, 0},
        {"[", 31, 0, 0},
        {"]", 32, 0, 0},
        {"@", 33, 0, 0},
        {"}", 35, 0, 0},
        {"{", kLxBrace, 0, 0},
        {"", kLxEnd, 0, 0},
        {"  \t\r\n", kLxEnd, 5, 0},
        // a stray character and a lone bar: a syntax error whose kind is the byte
        {"|a", '|', 0, kLxSyntax},
        {"&", '&', 0, kLxSyntax},
        {"~", '~', 0, kLxSyntax},
        {"\xE9", 0xE9, 0, kLxSyntax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.error, c.error);
        // At the end of the text the position is the text's length, one past the last index: five
        // blanks give 5 and the empty text gives 0.
        EXPECT_EQ(t.end, c.end);
    }
}

TEST_F(LexTest, PositionsAcrossTokens) {
    const std::string text = " abc >= 12 'x'";
    struct Step {
        int kind;
        i32 start, end;
    } steps[] = {
        {kLxIdent, 1, 3}, {kLxGe, 5, 6}, {kLxInteger, 8, 9}, {kLxString, 11, 13}, {kLxEnd, 14, 14}};
    LxToken t = freshToken();
    i32 pos = -1;
    for (const Step& s : steps) {
        // The same token and pos go into each call, as a parser would do it. pos comes back as the
        // token's end, and the next call goes on behind it, skipping blanks before it sets start.
        lxScanner(text.data(), &pos, static_cast<i32>(text.size()) - 1, 20, 0, &t);
        EXPECT_EQ(t.kind, s.kind);
        EXPECT_EQ(t.start, s.start);
        EXPECT_EQ(t.end, s.end);
        EXPECT_EQ(pos, s.end);
    }
    // Only the characters up to the index of the last one are read.
    t = freshToken();
    pos = -1;
    // The text has six characters, but with 2 as the last index the name must stop at "abc".
    lxScanner("abcdef", &pos, 2, 10, 0, &t);
    EXPECT_EQ(valueText(t), "abc");
}

TEST_F(LexTest, Strings) {
    struct Case {
        const char* text;
        int kind;
        const char* value;
        u8 cStrings;
    } cases[] = {
        {"'it''s'", kLxString, "it's", 0},        {"''", kLxString, "", 0},
        {"'a b'", kLxString, "a b", 0},           {"\"a\"\"b\"", kLxDqString, "a\"b", 0},
        {"\"a\\\"b\"", kLxDqString, "a\\\"b", 1},  // C form: the backslash is kept
        {"\"a\"\"b\"", kLxDqString, "a", 1},       // C form: no doubled quotes
        {"'a\\'", kLxString, "a\\", 1},            // single quotes never take the C form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken in = freshToken();
        in.cStrings = c.cStrings;
        LxToken t = scan1(c.text, -1, in);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.error, 0);
        EXPECT_EQ(valueText(t), c.value);
        // The capacity is the whole text's length, and the quotes are not part of the value, so at
        // least two bytes are left for the terminator.
        EXPECT_EQ(t.value[t.length], 0);  // terminated: shorter than the capacity
    }
}

TEST_F(LexTest, StringErrors) {
    struct Case {
        const char* text;
        u16 error;
    } cases[] = {{"'abc", kLxNoQuote},
                 {"\"abc", kLxNoDoubleQuote},
                 {"'ab''", kLxNoQuote},
                 {"'", kLxNoQuote}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // In "'ab''" the two last quotes form one quote character, which leaves the string open at
        // the end of the text.
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxError);
        EXPECT_EQ(t.error, c.error);
    }
    LxToken in = freshToken();
    in.cStrings = 1;
    // In the C form the backslash takes the following quote into the string, so the text ends
    // before a closing quote is found.
    EXPECT_EQ(scan1("\"ab\\\"", -1, in).error, kLxNoDoubleQuote);
}

TEST_F(LexTest, Identifiers) {
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"abc", "abc"}, {"a_1#$", "a_1#$"}, {"_x", "_x"}, {"X'0aFF'", "X"}, {"Tab.col", "Tab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxIdent);
        EXPECT_EQ(valueText(t), c.value);
    }
    // An X before the quotes is an ordinary name. Binary literals are written with the X behind
    // the string or in braces.
    EXPECT_EQ(kinds("X'0aFF'"), (std::vector<int>{kLxIdent, kLxString}));
}

// A string or identifier of exactly the capacity fills the value bytes and
// gets no terminator; one byte more fails with 6001.
TEST_F(LexTest, CapacityIsNeverExceeded) {
    struct Case {
        const char* text;
        // Counts value bytes, without the outer quotes and with a doubled quote as one: "'ab''cd'"
        // needs 5.
        i32 capacity;
        u16 error;
        i32 length;
        // A name that is too long stops at the first character that does not fit, index 3 for
        // capacity 3. A string is read on to its closing quote, index 5, before it fails.
        i32 end;  // the error position for an error
    } cases[] = {
        {"abcd", 4, 0, 4, 3},     {"abcd", 5, 0, 4, 3},          {"abcd", 3, kLxTooLong, 0, 3},
        {"'abcd'", 4, 0, 4, 5},   {"'ab''cd'", 5, 0, 5, 7},      {"'abcd'", 3, kLxTooLong, 0, 5},
        {"\"abcd\"", 4, 0, 4, 5}, {"abcd", 0, kLxTooLong, 0, 0}, {"''", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.capacity));
        LxToken in = freshToken();
        // A known filler in the value area makes each byte the scanner writes visible, including a
        // terminator that should not be there.
        std::memset(in.value, 0xAB, sizeof in.value);
        LxToken t = scan1(c.text, c.capacity, in);
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(t.end, c.end);
        if (c.error == 0) {
            EXPECT_EQ(t.length, c.length);
            // A value shorter than the capacity is followed by a zero. At exactly the capacity the
            // next byte must still hold the filler, so readers must go by length.
            u8 expected = c.length < c.capacity ? 0 : 0xAB;
            EXPECT_EQ(t.value[c.length], expected);
        }
        for (int i = c.capacity > 0 ? c.capacity : 0; i < kLxValueSize; ++i) {
            if (i == c.length && c.length < c.capacity) continue;
            ASSERT_EQ(t.value[i], 0xAB) << "byte " << i << " past the capacity written";
        }
    }
    // A heap token whose value area ends the allocation: an identifier and a
    // string filling all 128 bytes stay inside it.
    auto tok = std::make_unique<LxToken>();
    // Checks that value is the last member with no padding behind it. With padding, a byte written
    // too far would stay inside the allocation and escape a memory checker.
    ASSERT_EQ(sizeof(LxToken), offsetof(LxToken, value) + kLxValueSize);
    for (const std::string& text :
         {std::string(kLxValueSize, 'a'), "'" + std::string(kLxValueSize, 'b') + "'"}) {
        *tok = freshToken();
        i32 pos = -1;
        lxScanner(text.data(), &pos, static_cast<i32>(text.size()) - 1, kLxValueSize, 0, tok.get());
        EXPECT_EQ(tok->error, 0);
        EXPECT_EQ(tok->length, kLxValueSize);
    }
}

// A caller that scans long texts gives a larger record and the capacity.
TEST_F(LexTest, LargerValueArea) {
    const std::string body(300, 'z');
    const std::string text = "'" + body + "'";
    // Because value comes last in the record, the extra bytes behind it simply lengthen it. The
    // 302 bytes of text give a capacity of 302, well above kLxValueSize, and the allocation covers
    // it.
    std::vector<unsigned char> area(sizeof(LxToken) + text.size());
    auto* tok = new (area.data()) LxToken(freshToken());
    i32 pos = -1;
    lxScanner(text.data(), &pos, static_cast<i32>(text.size()) - 1, static_cast<i32>(text.size()),
              0, tok);
    EXPECT_EQ(tok->kind, kLxString);
    EXPECT_EQ(valueText(*tok), body);
}

class TypedTest : public LexTest {
  protected:
    // Expected dates come from the library's own conversion, so these tests compare the lexer with
    // cdate2idate and do not fix the day number itself.
    static i32 day(const char* text) {
        i32 d = 0;
        int errpos = 0;
        EXPECT_EQ(cdate2idate(kDateFmtAny, text, &d, &errpos), 0);
        return d;
    }
    static std::string timestamp(const char* text) {
        u8 ts[12] = {};
        int errpos = 0;
        EXPECT_EQ(cts2dec(kDateFmtAny, kTimeFmtAny, text, ts, &errpos), 0);
        // Built with an explicit length, since the decimal timestamp is raw bytes and not a
        // terminated text.
        return std::string(reinterpret_cast<char*>(ts), kTimestampLen);
    }
};

TEST_F(TypedTest, DatesTimesAndTimestamps) {
    const i32 jan2 = day("1999-01-02");
    // Times count ten-thousandths of a second since midnight: 10:20:30 is 37230 seconds, so the
    // value is 372300000.
    const i32 time = (10 * 3600 + 20 * 60 + 30) * 10000;
    const std::string ts = timestamp("1999-01-02 10:20:30");
    struct Case {
        const char* text;
        int kind;
    } cases[] = {
        {"'1999-01-02'D", kLxDate},
        {"'1999-01-02'd", kLxDate},
        {"'1999-01-02'D,", kLxDate},
        {"{d '1999-01-02'}", kLxDate},
        {"{D'1999-01-02'  }", kLxDate},
        {"{ d '1999-01-02' }", kLxDate},
        {"'10:20:30'T", kLxTime},
        {"'10:20:30't)", kLxTime},
        {"{t '10:20:30'}", kLxTime},
        {"'1999-01-02 10:20:30'TS", kLxTimestamp},
        {"'1999-01-02 10:20:30'tS ", kLxTimestamp},
        {"{ts '1999-01-02 10:20:30'}", kLxTimestamp},
        {"{TS'1999-01-02 10:20:30'}", kLxTimestamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        ASSERT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.error, 0);
        // The token starts at the opening quote or brace, not at the date inside it.
        EXPECT_EQ(t.start, 0);
        if (c.kind == kLxDate) {
            EXPECT_EQ(t.length, 4);
            EXPECT_EQ(valueI32(t), jan2);
        } else if (c.kind == kLxTime) {
            EXPECT_EQ(t.length, 4);
            EXPECT_EQ(valueI32(t), time);
        } else {
            EXPECT_EQ(t.length, kTimestampLen);
            EXPECT_EQ(valueText(t), ts);
        }
    }
    // The token ends at the suffix or the closing brace.
    EXPECT_EQ(scan1("'1999-01-02'D,").end, 12);
    // The string with its quotes covers the indexes 0 to 20, so the two suffix letters end at 22.
    // In the braced case below, the closing brace is at 15 and the x after it is not touched.
    EXPECT_EQ(scan1("'1999-01-02 10:20:30'TS").end, 22);
    EXPECT_EQ(scan1("{d '1999-01-02'} x").end, 15);
}

TEST_F(TypedTest, FormatIdsOfTheToken) {
    LxToken in = freshToken();
    // Replaces the default that takes any date format. The month is read first, giving 2 January,
    // and the year-first spelling is then refused with kLxBadDate.
    in.fmtIds[0] = 4;  // "mm/dd/yyyy"
    LxToken t = scan1("'01/02/1999'D", -1, in);
    EXPECT_EQ(t.kind, kLxDate);
    EXPECT_EQ(valueI32(t), day("1999-01-02"));
    EXPECT_EQ(scan1("'1999-01-02'D", -1, in).error, kLxBadDate);
    // A time with fraction digits beyond three counts, with the warning.
    t = scan1("'10:20:30.12345'T");
    EXPECT_EQ(t.kind, kLxTime);
    EXPECT_EQ(t.error, kLxFractionCut);
}

TEST_F(TypedTest, EscapeClausesThatAreNotOne) {
    // Each gives the '{' alone, with the state as it was.
    for (const char* text :
         {"{t'10:20'}", "{fn x}", "{d 1999}", "{d '1999-01-02", "{tx '1'}", "{ }", "{"}) {
        SCOPED_TRACE(text);
        LxToken t = scan1(text);
        EXPECT_EQ(t.kind, kLxBrace);
        EXPECT_EQ(t.error, 0);
        // Only the brace is consumed, so whatever was looked at beyond it is scanned again as
        // ordinary tokens, and the failed attempt leaves no message text behind.
        EXPECT_EQ(t.end, 0);
        EXPECT_STREQ(t.msgArg, "");
    }
    LxToken in = freshToken();
    // With escapes switched off even a complete clause gives the brace alone.
    in.noEscapes = 1;
    EXPECT_EQ(scan1("{d '1999-01-02'}", -1, in).kind, kLxBrace);
    EXPECT_EQ(kinds("{t'10:20'}"), (std::vector<int>{kLxBrace, kLxIdent, kLxString, 35}));
}

TEST_F(TypedTest, TypedErrors) {
    struct Case {
        const char* text;
        u16 error;
        const char* msgArg;
    } cases[] = {
        {"{d '1999-01-02'", kLxNoBrace, ""}, {"{d '1999-01-02' x}", kLxNoBrace, ""},
        {"{d 'garbage'}", kLxBadDate, ""},   {"'garbage'D", kLxBadDate, ""},
        {"'25:00:00'T", kLxBadTime, ""},     {"'1999-01-02 25:00'TS", kLxBadTimestamp, ""},
        {"'0a F'X", kLxBadHexDigit, " "},    {"''X", kLxNoHexDigits, ""},
        {"'abc'X", kLxOddHexDigits, ""},     {"'abc'Q", kLxSyntax, "\"'abc'Q\""},
    };
    // Once the quoted text is closed, a missing brace is an error; a string still open at the end,
    // as in the test above, gives the brace alone. For a hex literal the message names the bad
    // character, here the blank in "0a F". A single unknown letter glued to the string, as in
    // 'abc'Q, is a syntax error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxError);
        EXPECT_EQ(t.error, c.error);
        EXPECT_STREQ(t.msgArg, c.msgArg);
    }
}

TEST_F(TypedTest, BinaryLiterals) {
    struct Case {
        const char* text;
        // A std::string because the last value starts with a zero byte: "00A1" is the two bytes 00
        // and A1, and a plain C string would end before the first.
        std::string bytes;
    } cases[] = {{"'0aFF'X", "\x0a\xff"},
                 {"'0aff'x)", "\x0a\xff"},
                 {"{x '00A1'}", std::string("\0\xa1", 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LxToken t = scan1(c.text);
        EXPECT_EQ(t.kind, kLxBinary);
        EXPECT_EQ(valueText(t), c.bytes);
    }
}

TEST_F(TypedTest, SuffixesThatAreNotTaken) {
    // The string stays a string when the letters do not end the suffix.
    EXPECT_EQ(kinds("'ab'xy"), (std::vector<int>{kLxString, kLxIdent}));
    EXPECT_EQ(kinds("'ab'tsx"), (std::vector<int>{kLxString, kLxIdent}));
    EXPECT_EQ(kinds("'ab'_"), (std::vector<int>{kLxString, kLxIdent}));
    EXPECT_EQ(kinds("'ab' X"), (std::vector<int>{kLxString, kLxIdent}));
}

TEST_F(LexTest, CodeSetTables) {
    struct Case {
        int code;
        int leadLo1, leadHi1, leadLo2, leadHi2;  // lead ranges (0, -1 for none)
        bool katakana;
    } cases[] = {
        {0, 0, -1, 0, -1, false},
        {1, 0x81, 0xFE, 0, -1, false},
        {2, 0x81, 0x9F, 0xE0, 0xFC, true},
        {3, 0xA1, 0xFE, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The tables are not reset between the rounds, so each call must also clear what the
        // previous code set: 0x81 is a lead byte for code 2 and must not be one for code 3.
        initDbcsMap(c.code);
        for (int b = 0; b < 256; ++b) {
            bool lead = (b >= c.leadLo1 && b <= c.leadHi1) || (b >= c.leadLo2 && b <= c.leadHi2);
            ASSERT_EQ(gbDbcsHi[b], lead ? 1 : 0) << b;
            // The katakana letters 0xA1 to 0xDF lie between the two lead ranges of code 2, so no
            // byte is both a lead byte and a letter.
            bool id = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                      b == '_' || (c.katakana && b >= 0xA1 && b <= 0xDF);
            ASSERT_EQ(gbSbcsId[b], id ? 1 : 0) << b;
        }
    }
    // Another code leaves the lead bytes but clears the katakana flags.
    initDbcsMap(2);
    initDbcsMap(7);
    EXPECT_EQ(gbDbcsHi[0x81], 1);
    EXPECT_EQ(gbSbcsId[0xB1], 0);

    // Indexed by the code; codes 1 and 3 share a reader and differ only in their lead byte table.
    const LxReader readers[] = {nextch, nextchBIG5, nextchJIS, nextchBIG5};
    for (int code = 0; code < 4; ++code) {
        initLxFunc(code);
        EXPECT_EQ(lxNextCh, readers[code]);
        EXPECT_EQ(lxChkIdStr, code == 0 ? &chkEngId : &chkBIG5Id);
    }
    // A code outside 0 to 3 leaves the functions as they were, here those of code 3 from the last
    // round.
    initLxFunc(4);
    initLxFunc(-1);
    EXPECT_EQ(lxNextCh, nextchBIG5);
}

TEST_F(LexTest, CharacterClasses) {
    EXPECT_EQ(gbChsy[0], 0);
    for (int c : {0x20, 0x09, 0x26, 0x5C, 0x5E, 0x60, 0x7E, 0x7F, 0x80, 0xFF}) {
        EXPECT_EQ(gbChsy[c], 1) << c;
    }
    // These characters share the class of the letters. Digits have a class of their own, as they
    // can continue a name but begin a number.
    for (int c : {'#', '$', 'A', 'Z', '_', 'a', 'z'}) EXPECT_EQ(gbChsy[c], 21) << c;
    EXPECT_EQ(gbChsy['0'], 25);
    EXPECT_EQ(gbChsy['9'], 25);
    EXPECT_EQ(gbChsy['\''], 26);
    EXPECT_EQ(gbChsy['"'], 27);
    EXPECT_EQ(gbChsy['|'], 37);
}

// Double-byte code sets: a character is kept whole whatever its second byte.
TEST_F(LexTest, DoubleByteCharacters) {
    struct Case {
        int code;
        const char* text;
        u8 cStrings;
        // The first character decides the kind of a name: one that starts with a single-byte
        // letter stays kLxIdent even with double-byte characters inside, and one that starts with
        // a double-byte character is kLxDbcsIdent. The bytes B1 B2 are two katakana letters for
        // code 2 but one character for code 1.
        int kind;
        const char* value;  // null: an error is expected
        u16 error;
    } cases[] = {
        // BIG5: a trail byte that is a letter, a quote or a blank
        {1,
         "a\xA4\x61"
         "b",
         0, kLxIdent,
         "a\xA4\x61"
         "b",
         0},
        {1, "\xA4\x61x", 0, kLxDbcsIdent, "\xA4\x61x", 0},
        {1, "\xA4 x", 0, kLxDbcsIdent, "\xA4 x", 0},
        {1, "'\xA4''", 0, kLxString, "\xA4'", 0},
        {1, "\"\xA4\"\"", 0, kLxDqString, "\xA4\"", 0},
        {0, "'\xA4''", 0, kLxError, nullptr, kLxNoQuote},  // single-byte: '' is a quote
        // Shift-JIS: a backslash trail byte escapes nothing; katakana are letters
        {2, "\"\x81\\\"", 1, kLxDqString, "\x81\\", 0},
        {0, "\"\x81\\\"", 1, kLxError, nullptr, kLxNoDoubleQuote},
        {2, "\xB1\xB2", 0, kLxIdent, "\xB1\xB2", 0},
        {1, "\xB1\xB2", 0, kLxDbcsIdent, "\xB1\xB2", 0},
        {2, "'\xE0''", 0, kLxString, "\xE0'", 0},
        // GB: 0x81 is no lead byte
        {3, "'\xB0''", 0, kLxString, "\xB0'", 0},
        {3, "\x81", 0, 0x81, nullptr, kLxSyntax},
        // a lead byte at the end of the text
        {1, "ab\xA4", 0, kLxIdent, "ab\xA4", 0},
        {1, "'\xA4", 0, kLxError, nullptr, kLxNoQuote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + ": " + c.text);
        useCodeSet(c.code);
        LxToken in = freshToken();
        in.cStrings = c.cStrings;
        // The same bytes can close a string or not. With A4 followed by two quotes, code 1 takes
        // the first quote as the second half of the character and the next one closes the string.
        // Code 0 reads the pair as a doubled quote, and the string stays open.
        LxToken t = scan1(c.text, -1, in);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.error, c.error);
        if (c.value != nullptr) {
            EXPECT_EQ(valueText(t), c.value);
        }
    }
}

TEST_F(LexTest, DoubleByteTypedSuffixAndNumbers) {
    useCodeSet(1);
    EXPECT_EQ(kinds("12\xA4\x61"), (std::vector<int>{kLxError}));  // a name glued to a number
    EXPECT_EQ(kinds("'1999-01-02'\xA4\x61"), (std::vector<int>{kLxString, kLxDbcsIdent}));
    // The quote after A4 belongs to the character, so the string closes at the next one and the X
    // is taken as a suffix. The failure then comes from the character not being a hex digit, not
    // from a missing quote.
    LxToken t = scan1("'\xA4\x27'X");
    EXPECT_EQ(t.kind, kLxError);
    EXPECT_EQ(t.error, kLxBadHexDigit);
}

TEST_F(LexTest, NumbersIgnoreTheProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
    const char* set = nullptr;
    for (const char* n : names) {
        // setlocale returns null for a locale that is not installed, so the first name that works
        // is used.
        if ((set = std::setlocale(LC_ALL, n)) != nullptr) break;
    }
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    LxToken t = scan1("1.5e3");
    // Set back before the checks, so that they and the later tests run in the C locale. A
    // conversion that followed the comma locale would stop at the point and read 1 instead of
    // 1500.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(t.kind, kLxDouble);
    EXPECT_EQ(valueDouble(t), 1500.0);
}

TEST_F(LexTest, ValidIdentifiers) {
    struct Case {
        const char* name;
        char quote;
        // Says whether the name could stand without quotes, not whether it was left so: with the
        // single quote "abc" gives 1 and is quoted anyway, while with the double quote only names
        // that need it are quoted.
        int plain;
        const char* out;
        i32 doubled;
    } cases[] = {
        {"abc", '"', 1, "abc", 0},       {"a1_#", '"', 1, "a1_#", 0},
        {"abc", '\'', 1, "'abc'", 0},    {"1abc", '"', 0, "\"1abc\"", 0},
        {"a b", '"', 0, "\"a b\"", 0},   {"a\"b", '"', 0, "\"a\"\"b\"", 1},
        {"it's", '\'', 0, "'it''s'", 1}, {"", '"', 0, "\"\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output can outgrow the name: if each character is a quote it is doubled, and two
        // outer quotes and a terminator are added, so n bytes may need 2n + 3.
        char out[32];
        i32 len = -1, doubled = -1;
        EXPECT_EQ(lxValidIdStr(c.name, static_cast<i32>(std::strlen(c.name)), out, &len, &doubled,
                               c.quote),
                  c.plain);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(len, static_cast<i32>(std::strlen(c.out)));
        EXPECT_EQ(doubled, c.doubled);
        // The shorter call must agree with lxValidIdStr on the result and on the text.
        EXPECT_EQ(utGenIdStr(c.name, c.quote, out), c.plain);
        EXPECT_STREQ(out, c.out);
    }
    // Double-byte: the character counts as a letter, a lone lead byte at the
    // end is dropped, and a trail byte equal to the quote is not doubled.
    useCodeSet(1);
    char out[32];
    i32 len = 0;
    EXPECT_EQ(lxValidId("\xA4\x61x\xA4", 4, out, &len, nullptr), 1);
    EXPECT_STREQ(out, "\xA4\x61x");
    EXPECT_EQ(lxValidIdStr("\xA4'", 2, out, &len, nullptr, '\''), 1);
    EXPECT_STREQ(out, "'\xA4''");

    u16 trimmed = 0;
    // Only the length without trailing blanks is given back, 2 of 4; the text itself is a literal
    // and stays as it is.
    lxRightTrim("ab  ", 4, &trimmed);
    EXPECT_EQ(trimmed, 2);
}

TEST_F(LexTest, IdentifierShorteners) {
    struct Case {
        const char* name;
        i32 maximum;
        // Each # stands where characters were left out. For 18 the first name keeps 4, 9 and 3 of
        // its 20 letters, and two marks make 18. For 8 it is 4 letters, two marks and the last 2.
        const char* out;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", 18, "ABCD#FGHIJKLMN#RST"},  // head, middle, tail
        {"XY_ABCDEFGHIJKLMNOP", 18, "_ABCDEFGHIJKLMNOP"},    // prefix dropped, fits
        {"ABCDEFGHIJ", 8, "ABCD##IJ"},
        {"ABCDEFGH", 8, "ABCDEFGH"},      // fits already
        {"ABCDEFGHIJ", 9, "ABCDEFGHIJ"},  // no rule for 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char name[32];
        // The shortener changes the name in place, so it needs a writable copy. The result is read
        // through len and not up to a terminator.
        std::strcpy(name, c.name);
        i32 len = 0;
        chkEngId(name, static_cast<i32>(std::strlen(name)), c.maximum, &len, 0);
        EXPECT_EQ(std::string(name, static_cast<std::size_t>(len)), c.out);
    }
    useCodeSet(1);
    char name[] = "ab\xA4\x61\xA4\x62";
    i32 len = 0;
    // A limit of 5 would fall between the two bytes of the last character, so the whole character
    // goes and 4 bytes remain.
    EXPECT_EQ(chkBIG5Id(name, 6, 5, &len, 0), 1);
    EXPECT_EQ(len, 4);  // the second character is not split
}

}  // namespace
