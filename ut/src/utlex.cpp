// utlex.cpp - the SQL literal lexer, its character readers and the code-set
// tables (see utlex.h).
//
// A scan walks the text with the reader in use, which keeps the current and
// the next character with their classes; every token routine stops on the
// token's last character, deciding from the next character whether to go on.
#include "utlex.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "utdate.h"
#include "utdec.h"
#include "utstr.h"

namespace qv {

namespace {

constexpr std::array<u16, 256> makeChsy() {
    std::array<u16, 256> t{};
    for (int c = 1; c < 256; ++c) t[c] = kLxClassOther;
    constexpr struct {
        char c;
        u16 cls;
    } kSingles[] = {
        {':', 2},  {',', 3},  {'.', 4},  {'=', 5},  {'>', 7},  {'<', 9},   {'(', 10},
        {'-', 11}, {'!', 13}, {'%', 14}, {'+', 15}, {'?', 16}, {')', 17},  {';', 18},
        {'/', 19}, {'*', 20}, {'#', 21}, {'$', 21}, {'_', 21}, {'\'', 26}, {'"', 27},
        {'[', 31}, {']', 32}, {'@', 33}, {'{', 34}, {'}', 35}, {'|', 37},
    };
    for (const auto& s : kSingles) t[static_cast<u8>(s.c)] = s.cls;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLxIdent;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kLxIdent;
    for (int c = '0'; c <= '9'; ++c) t[c] = kLxClassDigit;
    return t;
}

constexpr std::array<u8, 256> makeSbcsId(bool katakana) {
    std::array<u8, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    if (katakana) {
        for (int c = 0xA1; c <= 0xDF; ++c) t[c] = 1;
    }
    return t;
}

// Lead bytes of double-byte characters by language code: none, BIG5
// (0x81-0xFE), Shift-JIS (0x81-0x9F, 0xE0-0xFC), GB (0xA1-0xFE).
constexpr std::array<u8, 256> makeDbcsHi(int languageCode) {
    std::array<u8, 256> t{};
    auto setRange = [&t](int lo, int hi) {
        for (int c = lo; c <= hi; ++c) t[c] = 1;
    };
    switch (languageCode) {
        case 1:
            setRange(0x81, 0xFE);
            break;
        case 2:
            setRange(0x81, 0x9F);
            setRange(0xE0, 0xFC);
            break;
        case 3:
            setRange(0xA1, 0xFE);
            break;
        default:
            break;
    }
    return t;
}

constexpr std::array<u8, 256> kDbcsHi[4] = {makeDbcsHi(0), makeDbcsHi(1), makeDbcsHi(2),
                                            makeDbcsHi(3)};
constexpr std::array<u8, 256> kSbcsId[2] = {makeSbcsId(false), makeSbcsId(true)};

}  // namespace

constinit const std::array<u16, 256> gbChsy = makeChsy();
constinit LxByteMap gbDbcsHi{&kDbcsHi[0]};
constinit LxByteMap gbSbcsId{&kSbcsId[0]};

constinit const LxReader lxNextChFuncAry[4] = {nextch, nextchBIG5, nextchJIS, nextchBIG5};
constinit LxSelected<LxReader> lxNextCh{nextch};
constinit const LxIdShortener lxChkIdentFuncAry[4] = {chkEngId, chkBIG5Id, chkBIG5Id, chkBIG5Id};
constinit LxSelected<LxIdShortener> lxChkIdStr{chkEngId};
constinit const i16 gbIdRule[2][6] = {{2, 4, 9, 3, 1, 18}, {0, 4, 0, 2, 1, 8}};

// ---------------------------------------------------------------------------
// Code sets

void initDbcsMap(int languageCode) {
    if (languageCode >= 0 && languageCode <= 3) gbDbcsHi = &kDbcsHi[languageCode];
    gbSbcsId = &kSbcsId[languageCode == 2 ? 1 : 0];
}

void initLxFunc(int languageCode) {
    if (languageCode < 0 || languageCode > 3) return;
    lxNextCh = lxNextChFuncAry[languageCode];
    lxChkIdStr = lxChkIdentFuncAry[languageCode];
}

// ---------------------------------------------------------------------------
// Character readers

namespace {

// Advances and loads the raw classes; false past the end.
bool readRaw(LxState* s) {
    if (s->pos >= s->last) {
        s->pos = s->last + 1;
        s->cur = s->next = 0xFF;
        s->curClass = s->nextClass = kLxEnd;
        return false;
    }
    ++s->pos;
    s->cur = s->text[s->pos];
    s->curClass = static_cast<i16>(gbChsy[s->cur]);
    if (s->pos < s->last) {
        s->next = s->text[s->pos + 1];
        s->nextClass = static_cast<i16>(gbChsy[s->next]);
    } else {
        s->next = 0xFF;
        s->nextClass = kLxEnd;
    }
    return true;
}

// The class of a byte outside a double-byte character: a lead byte starts one
// (class 36); under Shift-JIS a half-width katakana is an identifier character.
i16 singleClass(u8 c, i16 cls, bool katakana) {
    if (cls != kLxClassOther) return cls;
    if (gbDbcsHi[c]) return kLxDbcsIdent;
    if (katakana && gbSbcsId[c]) return kLxIdent;
    return cls;
}

// The double-byte readers.  A trail byte is class 21 whatever it is, except a
// NUL, which ends the text as everywhere.
void readDbcs(LxState* s, bool katakana) {
    bool trail = s->inDbcs != 0;
    s->inDbcs = 0;
    if (!readRaw(s)) return;
    if (trail) {
        if (s->curClass != kLxEnd) s->curClass = kLxIdent;
    } else {
        s->curClass = singleClass(s->cur, s->curClass, katakana);
        if (s->curClass == kLxDbcsIdent) s->inDbcs = 1;
    }
    if (s->nextClass == kLxEnd) return;
    s->nextClass = s->inDbcs ? kLxIdent : singleClass(s->next, s->nextClass, katakana);
}

bool isBlank(u8 c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void nextch(LxState* s) {
    readRaw(s);
}

void nextchBIG5(LxState* s) {
    readDbcs(s, false);
}

void nextchJIS(LxState* s) {
    readDbcs(s, true);
}

void skipBlank(LxState* s) {
    do {
        lxNextCh(s);
    } while (s->curClass == kLxClassOther && isBlank(s->cur));
}

// ---------------------------------------------------------------------------
// The scanner

namespace {

// One scan: the state, the caller's token and its value area.
struct Scan {
    LxState st;
    LxToken* tok;
    u8* value;  // the token's value area (may run on past the record)

    void advance() { lxNextCh(&st); }
    // The byte at index i, or 0 past the last index.
    u8 peek(i32 i) const { return i >= 0 && i <= st.last ? st.text[i] : 0; }
};

// Records an error in the token: kind 1, the code, the end at pos (the start
// when pos is negative), where it was detected and the message argument.
void lxErr(Scan& sc, u16 code, i32 pos, int line, const char* arg = "") {
    LxToken* t = sc.tok;
    t->kind = kLxError;
    t->error = code;
    t->end = pos >= 0 ? pos : t->start;
    t->line = line;
    t->details[0] = t->details[1] = t->details[2] = 0;
    t->origin = kLxOrigin;
    std::size_t n = std::strlen(arg);
    if (n > kLxMsgArgSize - 1) n = kLxMsgArgSize - 1;
    std::memcpy(t->msgArg, arg, n);
    t->msgArg[n] = '\0';
}

// A syntax error 6002 at pos: the message argument is the text from the token
// start through pos in double quotes, its first 74 characters and "..." when it
// has 75 or more.
void lxErrSyntax(Scan& sc, i32 pos, int line) {
    i32 from = sc.tok->start;
    i32 to = pos < sc.st.last ? pos : sc.st.last;
    std::size_t n = to >= from ? static_cast<std::size_t>(to - from + 1) : 0;
    char arg[kLxMsgArgSize];
    std::size_t k = 0;
    arg[k++] = '"';
    if (n >= 75) {
        std::memcpy(arg + k, sc.st.text + from, 74);
        k += 74;
        std::memcpy(arg + k, "...", 3);
        k += 3;
    } else {
        std::memcpy(arg + k, sc.st.text + from, n);
        k += n;
    }
    arg[k++] = '"';
    arg[k] = '\0';
    lxErr(sc, kLxSyntax, pos, line, arg);
}

void putI32(Scan& sc, i16 kind, i32 v) {
    std::memcpy(sc.value, &v, sizeof v);
    sc.tok->kind = kind;
    sc.tok->length = sizeof v;
}

// Stores n value bytes and terminates them when room is left.
void putText(Scan& sc, const u8* text, i32 n) {
    std::memmove(sc.value, text, static_cast<std::size_t>(n));
    if (n < sc.st.capacity) sc.value[n] = '\0';
    sc.tok->length = n;
}

// ---- Numbers

// The digits of a number as looknum found them: the integer digits without
// leading zeros and the fraction digits without trailing zeros.
struct NumText {
    i32 numStart;   // index of the sign or first character
    bool negative;  // a '-' sign
    i32 intBeg;     // index of the first integer digit
    i32 intLen;     // integer digits
    i32 fracBeg;    // index of the first fraction digit
    i32 fracLen;    // fraction digits
    bool point;     // a decimal point was read
};

void doInt(Scan& sc, i64 v, int line) {
    if (v > 2147483647LL) return lxErr(sc, kLxIntTooLarge, -1, line, ": 2147483647");
    if (v < -2147483648LL) return lxErr(sc, kLxIntTooSmall, -1, line, ": -2147483648");
    putI32(sc, kLxInteger, static_cast<i32>(v));
}

void doDecimal(Scan& sc, NumText& n) {
    if (n.intLen > kLxMaxDigits) {
        return lxErr(sc, kLxTooManyDigits, n.intBeg + kLxMaxDigits, __LINE__, ": 17");
    }
    if (n.intLen + n.fracLen > kLxMaxDigits) {
        n.fracLen = kLxMaxDigits - n.intLen;
        while (n.fracLen > 0 && sc.st.text[n.fracBeg + n.fracLen - 1] == '0') --n.fracLen;
        sc.tok->error = kLxFractionCut;
    }
    // value: u16 scale, then the sign and the digits, terminated
    u16 scale = static_cast<u16>(n.fracLen);
    std::memcpy(sc.value, &scale, sizeof scale);
    char* digits = reinterpret_cast<char*>(sc.value + sizeof scale);
    i32 k = 0;
    digits[k++] = n.negative ? '-' : '+';
    std::memcpy(digits + k, sc.st.text + n.intBeg, static_cast<std::size_t>(n.intLen));
    k += n.intLen;
    std::memcpy(digits + k, sc.st.text + n.fracBeg, static_cast<std::size_t>(n.fracLen));
    k += n.fracLen;
    if (k == 1) digits[k++] = '0';
    digits[k] = '\0';
    sc.tok->kind = kLxDecimal;
    sc.tok->length = k;
    if (!n.point) {
        u8 dec[kDecBufSize];
        i32 v = 0;
        if (DecFromAsc(digits, k, 0, dec, kLxMaxDigits, 0) == 0 && DecToLong(dec, &v) == 0) {
            putI32(sc, kLxInteger, v);
        }
    }
}

// The text from the sign through the exponent as a double, read without the
// process locale.  A result beyond the double range is an overflow (6010), a
// non-zero one below the smallest normal double an underflow (6008).
void doReal(Scan& sc, const NumText& n, i32 expBeg) {
    const char* first = reinterpret_cast<const char*>(sc.st.text + n.numStart);
    const char* end = reinterpret_cast<const char*>(sc.st.text + sc.st.pos + 1);
    if (*first == '+') ++first;
    double v = 0;
    auto r = std::from_chars(first, end, v);
    bool overflow = false;
    bool underflow = false;
    if (r.ec == std::errc::result_out_of_range) {
        // Decide by the magnitude: the exponent plus the integer digits, or
        // minus the leading zeros of the fraction.
        i64 e = 0;
        i32 i = expBeg;
        bool negExp = sc.st.text[i] == '-';
        if (sc.st.text[i] == '-' || sc.st.text[i] == '+') ++i;
        for (; i <= sc.st.pos && e < 1000000000; ++i) e = e * 10 + (sc.st.text[i] - '0');
        if (negExp) e = -e;
        i64 magnitude = e + n.intLen;
        if (n.intLen == 0) {
            for (i32 f = 0; f < n.fracLen && sc.st.text[n.fracBeg + f] == '0'; ++f) --magnitude;
        }
        overflow = magnitude > 0;
        underflow = !overflow;
    } else if (r.ec != std::errc() || r.ptr != end) {
        return lxErrSyntax(sc, sc.st.pos, __LINE__);
    } else if (v != 0 && std::fabs(v) < DBL_MIN) {
        underflow = true;
    }
    if (overflow) {
        return lxErr(sc, kLxOverflow, -1, __LINE__, ": -1.797693e+308 to 1.797693e+308 ");
    }
    if (underflow) return lxErr(sc, kLxUnderflow, -1, __LINE__, ": 2.225074e-308");
    std::memcpy(sc.value, &v, sizeof v);
    sc.tok->kind = kLxDouble;
    sc.tok->length = sizeof v;
}

// A number; the current character is its sign, its point or its first digit.
void looknum(Scan& sc) {
    LxState& st = sc.st;
    NumText n{};
    n.numStart = st.pos;
    if (st.cur == '+' || st.cur == '-') {
        sc.tok->isSigned = 1;
        n.negative = st.cur == '-';
        sc.advance();
    }
    while (st.cur == '0' && (st.nextClass == kLxClassDigit || st.next == '.')) sc.advance();
    n.intBeg = st.pos;
    if (st.curClass == kLxClassDigit) {
        n.intLen = 1;
        while (st.nextClass == kLxClassDigit) {
            sc.advance();
            ++n.intLen;
        }
        if (st.next == '.') {
            sc.advance();
            n.point = true;
        }
    } else {
        n.point = true;  // a '.' followed by a digit
    }
    n.fracBeg = st.pos + 1;
    if (n.point) {
        while (st.nextClass == kLxClassDigit) {
            sc.advance();
            ++n.fracLen;
        }
    }
    while (n.fracLen > 0 && st.text[n.fracBeg + n.fracLen - 1] == '0') --n.fracLen;

    if (st.nextClass == kLxIdent || st.nextClass == kLxDbcsIdent) {
        sc.advance();
        bool expSign = st.next == '+' || st.next == '-';
        if ((st.cur != 'e' && st.cur != 'E') || (!expSign && st.nextClass != kLxClassDigit)) {
            return lxErrSyntax(sc, st.pos, __LINE__);
        }
        i32 expBeg = st.pos + 1;
        if (expSign) {
            sc.advance();
            if (st.nextClass != kLxClassDigit) return lxErrSyntax(sc, st.pos, __LINE__);
        }
        while (st.nextClass == kLxClassDigit) sc.advance();
        return doReal(sc, n, expBeg);
    }
    if (!n.point && n.intLen <= 9) {
        i64 v = 0;
        for (i32 i = 0; i < n.intLen; ++i) v = v * 10 + (st.text[n.intBeg + i] - '0');
        return doInt(sc, n.negative ? -v : v, __LINE__);
    }
    doDecimal(sc, n);
}

// ---- Strings and identifiers

// A quoted string; the current character is its opening quote.  In the C form
// (cForm) a quote after a backslash does not close and the backslash is kept;
// otherwise a doubled quote stands for one.  The quote and the backslash are
// recognised by class, so a trail byte of a double-byte character never closes
// or escapes.  Returns true with the value stored; false with the error set.
bool doStr(Scan& sc, bool cForm) {
    LxState& st = sc.st;
    const i16 quote = st.curClass;
    const i32 capacity = st.capacity > 0 ? st.capacity : 0;
    i32 n = 0;
    bool overflow = false;
    auto store = [&](u8 c) {
        if (n >= capacity) {
            overflow = true;  // characters beyond the capacity are dropped
            return;
        }
        sc.value[n++] = c;
    };
    for (;;) {
        sc.advance();
        if (st.curClass == kLxEnd) {
            lxErr(sc, quote == kLxString ? kLxNoQuote : kLxNoDoubleQuote, st.pos, __LINE__);
            return false;
        }
        if (st.curClass == quote) {
            if (cForm || st.nextClass != quote) break;
            sc.advance();  // a doubled quote stands for one
        } else if (cForm && st.cur == '\\' && st.curClass == kLxClassOther &&
                   st.nextClass == quote) {
            store(st.cur);  // the backslash is kept, the quote after it taken
            sc.advance();
        }
        store(st.cur);
    }
    if (overflow) {
        lxErr(sc, kLxTooLong, st.pos, __LINE__);
        return false;
    }
    if (n < capacity) sc.value[n] = '\0';
    sc.tok->length = n;
    return true;
}

void doIdent(Scan& sc) {
    LxState& st = sc.st;
    const i32 start = st.pos;
    while (st.nextClass == kLxIdent || st.nextClass == kLxClassDigit ||
           st.nextClass == kLxDbcsIdent || st.next == '_') {
        sc.advance();
    }
    i32 n = st.pos - start + 1;
    if (n > st.capacity) return lxErr(sc, kLxTooLong, start + st.capacity, __LINE__);
    putText(sc, st.text + start, n);
}

// ---- Typed literals

enum class Typed { kDate, kTime, kTimestamp, kBinary };

void doHex(Scan& sc) {
    i32 n = sc.tok->length;
    if (n == 0) return lxErr(sc, kLxNoHexDigits, -1, __LINE__);
    if (n % 2 != 0) return lxErr(sc, kLxOddHexDigits, -1, __LINE__);
    for (i32 i = 0; i < n; ++i) {
        if (utHexValue(sc.value[i]) < 0) {
            char arg[2] = {static_cast<char>(sc.value[i]), '\0'};
            return lxErr(sc, kLxBadHexDigit, -1, __LINE__, arg);
        }
    }
    i64 count = 0;
    utHex2Bin(reinterpret_cast<const char*>(sc.value), sc.value, n, &count);
    sc.tok->kind = kLxBinary;
    sc.tok->length = static_cast<i32>(count);
}

// Converts the string value of the token as a date, time, timestamp or binary
// literal.  A date or time result of 63 counts as success and is kept as the
// token's warning.
void doTyped(Scan& sc, Typed type) {
    if (type == Typed::kBinary) return doHex(sc);
    std::string_view text(reinterpret_cast<const char*>(sc.value),
                          static_cast<std::size_t>(sc.tok->length));
    int errPos = 0;
    DrvCode rc = kOk;
    u16 failure = kLxBadDate;
    i32 number = 0;
    u8 ts[kDecBufSize];
    switch (type) {
        case Typed::kDate:
            rc = cdate2idate(sc.tok->fmtIds[0], text, &number, &errPos);
            break;
        case Typed::kTime:
            failure = kLxBadTime;
            rc = ctime2itime(sc.tok->fmtIds[2], text, &number, &errPos);
            break;
        default:
            failure = kLxBadTimestamp;
            rc = cts2dec(sc.tok->fmtIds[0], sc.tok->fmtIds[2], text, ts, &errPos);
            break;
    }
    if (rc != kOk && rc != kDataCvtTruncated) {
        return lxErr(sc, failure, sc.tok->start + errPos, __LINE__);
    }
    if (rc == kDataCvtTruncated) sc.tok->error = kLxFractionCut;
    if (type == Typed::kDate) return putI32(sc, kLxDate, number);
    if (type == Typed::kTime) return putI32(sc, kLxTime, number);
    std::memcpy(sc.value, ts, kTimestampLen);
    sc.tok->kind = kLxTimestamp;
    sc.tok->length = kTimestampLen;
}

bool endsSuffix(u8 c) {
    return c == 0 || c == ',' || c == ')' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A typed suffix after a single-quoted string directly followed by an
// identifier character: TS, D, T or X (either case) before ',', ')', a blank,
// a tab, a line break or the end.  Any other single letter there is a syntax
// error; anything else is not a suffix and leaves the string.
void doStrId(Scan& sc) {
    i32 q = sc.st.pos;  // the closing quote
    u8 c1 = sc.peek(q + 1);
    u8 c2 = sc.peek(q + 2);
    if ((c1 | 0x20) == 't' && (c2 | 0x20) == 's' && endsSuffix(sc.peek(q + 3))) {
        sc.advance();
        sc.advance();
        return doTyped(sc, Typed::kTimestamp);
    }
    if (!utIsAlpha(c1) || !endsSuffix(c2)) return;
    sc.advance();
    switch (c1 | 0x20) {
        case 'd':
            return doTyped(sc, Typed::kDate);
        case 't':
            return doTyped(sc, Typed::kTime);
        case 'x':
            return doTyped(sc, Typed::kBinary);
        default:
            return lxErrSyntax(sc, sc.st.pos, __LINE__);
    }
}

// An escape clause after '{': {d '...'}, {t '...'}, {ts '...'} or {x '...'}.
// Returns false, with state and token as they were, when the clause is not
// one; the token is then the '{'.
bool doEscape(Scan& sc) {
    LxState& st = sc.st;
    skipBlank(&st);
    Typed type;
    switch (st.curClass == kLxIdent ? st.cur | 0x20 : 0) {
        case 'd':
            type = Typed::kDate;
            break;
        case 'x':
            type = Typed::kBinary;
            break;
        case 't':
            if ((st.next | 0x20) == 's' && st.nextClass == kLxIdent) {
                sc.advance();
                type = Typed::kTimestamp;
            } else if (isBlank(st.next)) {
                type = Typed::kTime;
            } else {
                return false;
            }
            break;
        default:
            return false;
    }
    skipBlank(&st);
    if (st.curClass != kLxString || !doStr(sc, false)) return false;
    skipBlank(&st);
    doTyped(sc, type);
    if (isError(sc.tok->error)) return true;
    if (st.cur != '}') lxErr(sc, kLxNoBrace, st.pos, __LINE__);
    return true;
}

// The token fields that an escape clause may change, saved to undo it.
struct SavedToken {
    i16 kind;
    i32 end, length, line, details[3];
    u16 error;
    const char* origin;
    char msgArg[kLxMsgArgSize];

    explicit SavedToken(const LxToken& t)
        : kind(t.kind),
          end(t.end),
          length(t.length),
          line(t.line),
          error(t.error),
          origin(t.origin) {
        std::memcpy(details, t.details, sizeof details);
        std::memcpy(msgArg, t.msgArg, sizeof msgArg);
    }
    void restore(LxToken& t) const {
        t.kind = kind;
        t.end = end;
        t.length = length;
        t.line = line;
        t.error = error;
        t.origin = origin;
        std::memcpy(t.details, details, sizeof details);
        std::memcpy(t.msgArg, msgArg, sizeof msgArg);
    }
};

void scanToken(Scan& sc) {
    LxState& st = sc.st;
    LxToken* tok = sc.tok;
    const i16 cls = st.curClass;
    const bool sign = cls == 15 || cls == 11;  // '+' or '-'
    if ((sign &&
         (st.nextClass == kLxClassDigit || (st.next == '.' && utIsDigit(sc.peek(st.pos + 2))))) ||
        (cls == 4 && st.nextClass == kLxClassDigit)) {  // '.' and a digit
        return looknum(sc);
    }
    switch (cls) {
        case kLxClassOther:
            lxErrSyntax(sc, st.pos, __LINE__);
            tok->kind = st.cur;
            return;
        case 7:  // '>'
            if (st.next == '=') {
                sc.advance();
                tok->kind = kLxGe;
            }
            return;
        case 9:  // '<'
            if (st.next == '=' || st.next == '>') {
                tok->kind = st.next == '=' ? kLxLe : kLxNe;
                sc.advance();
            }
            return;
        case 13:  // '!'
            if (st.next == '=') {
                sc.advance();
                tok->kind = kLxNe;
            }
            return;
        case kLxClassBar:
            if (st.nextClass == kLxClassBar) {
                sc.advance();
                tok->kind = kLxConcat;
                return;
            }
            lxErrSyntax(sc, st.pos, __LINE__);
            tok->kind = st.cur;
            return;
        case kLxIdent:
        case kLxDbcsIdent:
            return doIdent(sc);
        case kLxClassDigit:
            return looknum(sc);
        case kLxString:
            if (doStr(sc, false) && st.nextClass == kLxIdent) doStrId(sc);
            return;
        case kLxDqString:
            doStr(sc, tok->cStrings == 1);
            return;
        case kLxBrace: {
            if (tok->noEscapes == 1) return;
            LxState saved = st;
            SavedToken savedTok(*tok);
            if (!doEscape(sc)) {
                st = saved;
                savedTok.restore(*tok);
            }
            return;
        }
        default:
            return;  // a one-character token
    }
}

}  // namespace

void lxScanner(const char* text, i32* position, i32 last, i32 capacity, int unused, LxToken* tok) {
    (void)unused;
    Scan sc{};
    sc.st.pos = *position;
    sc.st.last = last;
    sc.st.capacity = capacity;
    sc.st.text = reinterpret_cast<const u8*>(text);
    sc.tok = tok;
    sc.value = tok->value;
    tok->error = 0;
    tok->length = 0;
    tok->isSigned = 0;
    skipBlank(&sc.st);
    tok->kind = sc.st.curClass;
    tok->start = sc.st.pos;
    scanToken(sc);
    if (!isError(tok->error)) tok->end = sc.st.pos;
    *position = sc.st.pos;
}

// ---------------------------------------------------------------------------
// Identifier checks and shorteners

namespace {

bool isLead(char c) {
    return gbDbcsHi[static_cast<u8>(c)] != 0;
}

// The length of name[0..length) without a lone lead byte at its end.
i32 withoutLoneLead(const char* name, i32 length) {
    for (i32 i = 0; i < length; ++i) {
        if (!isLead(name[i])) continue;
        if (i + 1 == length) return i;
        ++i;
    }
    return length;
}

}  // namespace

int lxValidIdStr(const char* name, i32 length, char* out, i32* outLength, i32* doubled,
                 char quote) {
    length = withoutLoneLead(name, length);
    int plain = length > 0 ? 1 : 0;
    for (i32 i = 0; i < length && plain; ++i) {
        if (isLead(name[i])) {
            ++i;
            continue;
        }
        u16 cls = gbChsy[static_cast<u8>(name[i])];
        if (cls != kLxIdent && (i == 0 || cls != kLxClassDigit)) plain = 0;
    }
    const bool enclose = !plain || quote == '\'';
    auto put = [out](i32 at, char c) {
        if (out) out[at] = c;
    };
    i32 k = 0;
    i32 quotes = 0;
    if (enclose) put(k++, quote);
    for (i32 i = 0; i < length; ++i) {
        if (isLead(name[i])) {
            put(k++, name[i++]);
        } else if (name[i] == quote) {
            put(k++, quote);
            ++quotes;
        }
        put(k++, name[i]);
    }
    if (enclose) put(k++, quote);
    put(k, '\0');
    if (outLength) *outLength = k;
    if (doubled) *doubled = quotes;
    return plain;
}

int lxValidId(const char* name, i32 length, char* out, i32* outLength, i32* doubled) {
    return lxValidIdStr(name, length, out, outLength, doubled, '"');
}

int utGenIdStr(const char* name, char quote, char* out) {
    return lxValidIdStr(name, static_cast<i32>(std::strlen(name)), out, nullptr, nullptr, quote);
}

void lxRightTrim(const char* text, i32 length, u16* out) {
    while (length > 0 && text[length - 1] == ' ') --length;
    *out = static_cast<u16>(length);
}

void junk_pk(void* target, const void* source, std::size_t n) {
    std::memmove(target, source, n);
}

int chkEngId(char* name, i32 length, i32 maximum, i32* outLength, int flag) {
    (void)flag;
    *outLength = length;
    const i16* rule = nullptr;
    for (const auto& r : gbIdRule) {
        if (r[5] == maximum) rule = r;
    }
    if (rule == nullptr || length <= maximum) return 0;
    i32 n = length;
    if (rule[0] == 1 || rule[0] == 2) {
        const void* bar = std::memchr(name, '_', static_cast<std::size_t>(n));
        if (bar != nullptr) {
            i32 cut = static_cast<i32>(static_cast<const char*>(bar) - name);
            std::memmove(name, name + cut, static_cast<std::size_t>(n - cut));
            n -= cut;
        }
    } else if (rule[0] == 3) {
        i32 k = 0;
        for (i32 i = 0; i < n; ++i) {
            if (name[i] != '_' && (i == 0 || name[i - 1] == '_')) name[k++] = name[i];
        }
        n = k;
    }
    if (n > maximum) {
        const i32 head = rule[1], middle = rule[2], tail = rule[3], marks = rule[4];
        char out[32];
        i32 k = 0;
        std::memcpy(out + k, name, static_cast<std::size_t>(head));
        k += head;
        for (i32 i = 0; i < marks; ++i) out[k++] = '#';
        std::memcpy(out + k, name + (n - middle) / 2, static_cast<std::size_t>(middle));
        k += middle;
        for (i32 i = 0; i < marks; ++i) out[k++] = '#';
        std::memcpy(out + k, name + n - tail, static_cast<std::size_t>(tail));
        k += tail;
        std::memcpy(name, out, static_cast<std::size_t>(k));
        n = k;
    }
    name[n] = '\0';
    *outLength = n;
    return 1;
}

int chkBIG5IdStr(char* name, i32 length, i32 maximum, i32* outLength, int flag) {
    (void)flag;
    *outLength = length;
    if (length <= maximum) return 0;
    i32 i = 0;
    for (;;) {
        i32 w = isLead(name[i]) && i + 1 < length ? 2 : 1;
        if (i + w > maximum) break;
        i += w;
    }
    name[i] = '\0';
    *outLength = i;
    return 1;
}

int chkBIG5Id(char* name, i32 length, i32 maximum, i32* outLength, int flag) {
    for (i32 i = 0; i < length; ++i) {
        if (isLead(name[i])) {
            return chkBIG5IdStr(name, length, maximum, outLength, flag);
        }
    }
    return chkEngId(name, length, maximum, outLength, flag);
}

}  // namespace qv
