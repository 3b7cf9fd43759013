// svfunc.cpp - the SQL functions and collations of qvserver (see svfunc.h).
#include "svfunc.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "svtypes.h"
#include "utdate.h"

namespace qv {
namespace {

constexpr std::string_view kErrorPrefix = "qv:";
constexpr std::size_t kMaxArgText = 79;  // a message argument's text

SqlFuncContext* ContextOf(sqlite3_context* ctx) {
    return static_cast<SqlFuncContext*>(sqlite3_user_data(ctx));
}

void Fail(sqlite3_context* ctx, DrvCode code, std::string_view arg) {
    const std::string msg = svFunctionError(code, arg);
    sqlite3_result_error(ctx, msg.data(), static_cast<int>(msg.size()));
}

void Warn(sqlite3_context* ctx, DrvCode warning) {
    SqlFuncContext* c = ContextOf(ctx);
    c->warning = std::max(c->warning, warning);
}

void ResultStored(sqlite3_context* ctx, const StoredValue& v) {
    switch (v.kind) {
        case SqlValue::kNull:
            sqlite3_result_null(ctx);
            break;
        case SqlValue::kInteger:
            sqlite3_result_int64(ctx, v.i);
            break;
        case SqlValue::kReal:
            sqlite3_result_double(ctx, v.d);
            break;
        case SqlValue::kText:
            sqlite3_result_text(ctx, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                SQLITE_TRANSIENT);
            break;
        case SqlValue::kBlob:
            sqlite3_result_blob(ctx, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                SQLITE_TRANSIENT);
            break;
    }
}

void FreeType(void* p) {
    delete static_cast<SvType*>(p);
}

// qv_store(value, type, column).  The parsed type is kept with the constant
// type argument for the statement's next rows.
void Store(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* type = static_cast<SvType*>(sqlite3_get_auxdata(ctx, 1));
    if (type == nullptr) {
        const unsigned char* decl = sqlite3_value_text(argv[1]);
        SvType t;
        if (decl == nullptr || !svParseTypeName(reinterpret_cast<const char*>(decl), &t)) {
            sqlite3_result_value(ctx, argv[0]);
            return;
        }
        type = new SvType(t);
        sqlite3_set_auxdata(ctx, 1, type, FreeType);
        type = static_cast<SvType*>(sqlite3_get_auxdata(ctx, 1));
        if (type == nullptr) {  // SQLite could not keep it (and has freed it)
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const SqlValue v = svValueOf(argv[0]);
    StoredValue stored;
    const DrvCode rc = svStoreValue(*type, v, &stored);
    if (isError(rc)) {
        const unsigned char* column = sqlite3_value_text(argv[2]);
        std::string arg =
            "column " + std::string(column ? reinterpret_cast<const char*>(column) : "") + ": ";
        arg += svValueText(v, kMaxArgText > arg.size() ? kMaxArgText - arg.size() : 0);
        Fail(ctx, rc, arg);
        return;
    }
    if (rc != kOk) Warn(ctx, rc);
    ResultStored(ctx, stored);
}

// A text read as a decimal number: [blanks] [sign] digits [. digits]
// [e [sign] digits] [blanks], at least one digit.
struct Number {
    bool negative = false;
    std::string digits;  // the significant digits, without leading or trailing zeros
    long exponent = 0;   // the value is 0.digits times 10^exponent
};

bool ReadNumber(std::string_view s, Number* n) {
    constexpr long kMaxExponent = 100000;
    std::size_t i = 0;
    auto blank = [&s](std::size_t k) { return k < s.size() && (s[k] == ' ' || s[k] == '\t'); };
    auto digit = [&s](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    while (blank(i)) i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) n->negative = s[i++] == '-';
    long intDigits = 0;
    bool any = false;
    for (; digit(i); i++, any = true) {
        if (n->digits.empty() && s[i] == '0') continue;
        n->digits += s[i];
        intDigits++;
    }
    long leadingFractionZeros = 0;
    if (i < s.size() && s[i] == '.') {
        for (i++; digit(i); i++, any = true) {
            if (n->digits.empty() && s[i] == '0') {
                leadingFractionZeros++;
                continue;
            }
            n->digits += s[i];
        }
    }
    if (!any) return false;
    long exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        bool negExp = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
        if (!digit(i)) return false;
        for (; digit(i); i++) {
            exp = exp * 10 + (s[i] - '0');
            if (exp > kMaxExponent) return false;
        }
        if (negExp) exp = -exp;
    }
    while (blank(i)) i++;
    if (i != s.size()) return false;
    while (!n->digits.empty() && n->digits.back() == '0') n->digits.pop_back();
    n->exponent = (intDigits > 0 ? intDigits : -leadingFractionZeros) + exp;
    return true;
}

// -1, 0, 1 as the number a is less than, equal to or greater than b.
int CompareNumbers(const Number& a, const Number& b) {
    const bool za = a.digits.empty();
    const bool zb = b.digits.empty();
    if (za || zb) {
        if (za && zb) return 0;
        if (za) return b.negative ? 1 : -1;
        return a.negative ? -1 : 1;
    }
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int m = 0;  // magnitude
    if (a.exponent != b.exponent) {
        m = a.exponent < b.exponent ? -1 : 1;
    } else {
        const int c = a.digits.compare(b.digits);
        m = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return a.negative ? -m : m;
}

// The collation QVDECIMAL: texts that read as numbers compare by value and
// come before all other texts, which compare by their bytes.
int CompareDecimalTexts(void*, int na, const void* a, int nb, const void* b) {
    const std::string_view sa(static_cast<const char*>(a), static_cast<std::size_t>(na));
    const std::string_view sb(static_cast<const char*>(b), static_cast<std::size_t>(nb));
    Number x, y;
    const bool xa = ReadNumber(sa, &x);
    const bool yb = ReadNumber(sb, &y);
    if (xa && yb) return CompareNumbers(x, y);
    if (xa != yb) return xa ? -1 : 1;
    const int c = sa.compare(sb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The scalar functions of the ODBC escapes ({fn NAME(...)}), as qv_fn_NAME.
// A NULL argument gives NULL unless said otherwise.  Strings are bytes.

constexpr double kPi = 3.14159265358979323846;
constexpr i64 kTicksPerDay = 864000000;  // time-number units (1/10000 s) in a day

bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; i++) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    }
    return false;
}

std::string_view TextArg(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t == nullptr ? std::string_view()
                        : std::string_view(reinterpret_cast<const char*>(t),
                                           static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

void ResultText(sqlite3_context* ctx, std::string_view t) {
    const int max = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    if (t.size() > static_cast<std::size_t>(max)) return sqlite3_result_error_toobig(ctx);
    sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// A length or count argument: false (and a NULL result) when negative.
bool CountArg(sqlite3_context* ctx, sqlite3_value* v, i64* n) {
    *n = sqlite3_value_int64(v);
    if (*n >= 0) return true;
    sqlite3_result_null(ctx);
    return false;
}

// Numeric functions of doubles: NULL for a result that is not a finite number.
void ResultReal(sqlite3_context* ctx, double d) {
    if (std::isfinite(d)) {
        sqlite3_result_double(ctx, d);
    } else {
        sqlite3_result_null(ctx);
    }
}

template <double (*F)(double)>
void Real1(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultReal(ctx, F(sqlite3_value_double(argv[0])));
}

double Cot(double x) {
    return 1.0 / std::tan(x);
}
double Degrees(double x) {
    return x * 180.0 / kPi;
}
double Radians(double x) {
    return x * kPi / 180.0;
}
double Ln(double x) {
    return x > 0 ? std::log(x) : NAN;
}
double Log10(double x) {
    return x > 0 ? std::log10(x) : NAN;
}
double Sqrt(double x) {
    return x >= 0 ? std::sqrt(x) : NAN;
}
double Acos(double x) {
    return std::acos(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Atan(double x) {
    return std::atan(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Sin(double x) {
    return std::sin(x);
}
double Tan(double x) {
    return std::tan(x);
}
double Exp(double x) {
    return std::exp(x);
}

// ABS, CEILING, FLOOR, SIGN keep an integer an integer.
template <int Op>  // 0 ABS, 1 CEILING, 2 FLOOR, 3 SIGN
void IntOrReal(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER) {
        const i64 i = sqlite3_value_int64(argv[0]);
        if (Op == 0 && i == std::numeric_limits<i64>::min()) {
            return Fail(ctx, kDataCvtOverflow, "ABS");
        }
        const i64 r = Op == 0 ? (i < 0 ? -i : i) : Op == 3 ? (i > 0) - (i < 0) : i;
        return sqlite3_result_int64(ctx, r);
    }
    const double d = sqlite3_value_double(argv[0]);
    if (Op == 3) return sqlite3_result_int(ctx, (d > 0) - (d < 0));
    ResultReal(ctx, Op == 0 ? std::fabs(d) : Op == 1 ? std::ceil(d) : std::floor(d));
}

// ATAN2(x, y): the angle of the point (x, y).
void Atan2(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultReal(ctx, std::atan2(sqlite3_value_double(argv[1]), sqlite3_value_double(argv[0])));
}

void Power(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    ResultReal(ctx, std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

// MOD(a, b): the remainder, with the sign of a; integers stay integers; NULL
// for a zero b.
void Mod(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER &&
        sqlite3_value_numeric_type(argv[1]) == SQLITE_INTEGER) {
        const i64 a = sqlite3_value_int64(argv[0]);
        const i64 b = sqlite3_value_int64(argv[1]);
        if (b == 0) return sqlite3_result_null(ctx);
        return sqlite3_result_int64(ctx, b == -1 ? 0 : a % b);
    }
    const double b = sqlite3_value_double(argv[1]);
    if (b == 0) return sqlite3_result_null(ctx);
    ResultReal(ctx, std::fmod(sqlite3_value_double(argv[0]), b));
}

void Pi(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_double(ctx, kPi);
}

// RAND([seed]): a number of 0 up to 1 from the session's generator, which a
// seed restarts.
void Rand(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    u64& state = ContextOf(ctx)->random;
    if (argc == 1 && sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        state = static_cast<u64>(sqlite3_value_int64(argv[0]));
    }
    // splitmix64
    u64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    sqlite3_result_double(ctx, static_cast<double>(z >> 11) * 0x1.0p-53);
}

// ROUND(x, n): x rounded half away from zero to n decimal places (n below 0:
// to tens, hundreds, ...); an integer stays an integer.
void Round(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const i64 n = std::clamp<i64>(sqlite3_value_int64(argv[1]), -30, 30);
    if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER) {
        const i64 x = sqlite3_value_int64(argv[0]);
        if (n >= 0) return sqlite3_result_int64(ctx, x);
        if (n < -18) return sqlite3_result_int64(ctx, 0);
        i64 unit = 1;
        for (i64 k = 0; k < -n; k++) unit *= 10;
        const i64 r = x % unit;  // the sign of x
        const i64 q = x / unit + (r >= unit / 2 ? 1 : r <= -unit / 2 ? -1 : 0);
        i64 rounded = 0;
        if (__builtin_mul_overflow(q, unit, &rounded)) return Fail(ctx, kDataCvtOverflow, "ROUND");
        return sqlite3_result_int64(ctx, rounded);
    }
    const double scale = std::pow(10.0, static_cast<double>(n));
    const double x = sqlite3_value_double(argv[0]);
    ResultReal(ctx, std::round(x * scale) / scale);
}

// String functions.

void Ascii(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = TextArg(argv[0]);
    if (s.empty()) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, static_cast<u8>(s[0]));
}

void Char(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const i64 code = sqlite3_value_int64(argv[0]);
    if (code < 0 || code > 255) return sqlite3_result_null(ctx);
    const char c = static_cast<char>(code);
    ResultText(ctx, std::string_view(&c, 1));
}

// CONCAT(a, b): a NULL counts as empty (the result is NULL when both are).
void Concat(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const bool na = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    const bool nb = sqlite3_value_type(argv[1]) == SQLITE_NULL;
    if (na && nb) return sqlite3_result_null(ctx);
    std::string r(na ? std::string_view() : TextArg(argv[0]));
    r += nb ? std::string_view() : TextArg(argv[1]);
    ResultText(ctx, r);
}

// The four-character sound code of s ("" for a text without letters).
std::string Soundex(std::string_view s) {
    static const char kCodes[] = "01230120022455012623010202";  // A..Z
    std::string out;
    char last = 0;
    for (char c : s) {
        const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (u < 'A' || u > 'Z') continue;
        const char code = kCodes[u - 'A'];
        if (out.empty()) {
            out += u;
        } else if (code != '0' && code != last) {
            out += code;
        }
        if (u != 'H' && u != 'W') last = code;
        if (out.size() == 4) break;
    }
    if (!out.empty()) out.resize(4, '0');
    return out;
}

// DIFFERENCE(a, b): how many of the four characters of their sound codes
// agree (0 to 4).
void Difference(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string a = Soundex(TextArg(argv[0]));
    const std::string b = Soundex(TextArg(argv[1]));
    int same = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++) same += a[i] == b[i];
    sqlite3_result_int(ctx, same);
}

// INSERT(s, start, length, t): s with length bytes from position start
// (1-based) replaced by t; NULL for a start outside s and one past its end.
void Insert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = TextArg(argv[0]);
    const i64 start = sqlite3_value_int64(argv[1]);
    i64 len = 0;
    if (!CountArg(ctx, argv[2], &len)) return;
    if (start < 1 || start > static_cast<i64>(s.size()) + 1) return sqlite3_result_null(ctx);
    const std::size_t from = static_cast<std::size_t>(start - 1);
    const std::size_t cut =
        static_cast<std::size_t>(std::min<i64>(len, static_cast<i64>(s.size() - from)));
    std::string r(s.substr(0, from));
    r += TextArg(argv[3]);
    r += s.substr(from + cut);
    ResultText(ctx, r);
}

template <bool Upper>
void FoldCase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string r(TextArg(argv[0]));
    for (char& c : r) {
        if (Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!Upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    ResultText(ctx, r);
}

// LEFT(s, n) and RIGHT(s, n): the first or last n bytes.
template <bool Left>
void Side(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = TextArg(argv[0]);
    i64 n = 0;
    if (!CountArg(ctx, argv[1], &n)) return;
    const std::size_t k = static_cast<std::size_t>(std::min<i64>(n, static_cast<i64>(s.size())));
    ResultText(ctx, Left ? s.substr(0, k) : s.substr(s.size() - k));
}

// LENGTH(s): the bytes of s without its trailing blanks.
void Length(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = TextArg(argv[0]);
    const std::size_t end = s.find_last_not_of(' ');
    sqlite3_result_int64(ctx, end == std::string_view::npos ? 0 : static_cast<i64>(end + 1));
}

// LOCATE(t, s): the position (1-based) of the first t in s, 0 when none.
void Locate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::size_t at = TextArg(argv[1]).find(TextArg(argv[0]));
    sqlite3_result_int64(ctx, at == std::string_view::npos ? 0 : static_cast<i64>(at + 1));
}

// LTRIM(s) and RTRIM(s): without leading or trailing blanks.
template <bool Leading>
void Trim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string_view s = TextArg(argv[0]);
    if (Leading) {
        s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
    } else {
        const std::size_t end = s.find_last_not_of(' ');
        s = end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
    }
    ResultText(ctx, s);
}

// REPEAT(s, n) and SPACE(n).
std::string Repeated(std::string_view s, i64 n, std::size_t max) {
    std::string r;
    for (i64 k = 0; k < n && r.size() <= max; k++) r += s;
    return r;
}

void Repeat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    i64 n = 0;
    if (!CountArg(ctx, argv[1], &n)) return;
    const int max = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    ResultText(ctx, Repeated(TextArg(argv[0]), n, static_cast<std::size_t>(max)));
}

void Space(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    i64 n = 0;
    if (!CountArg(ctx, argv[0], &n)) return;
    const int max = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    ResultText(ctx, Repeated(" ", n, static_cast<std::size_t>(max)));
}

// REPLACE(s, from, to): every from in s replaced by to.
void Replace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = TextArg(argv[0]);
    const std::string_view from = TextArg(argv[1]);
    const std::string_view to = TextArg(argv[2]);
    if (from.empty()) return ResultText(ctx, s);
    std::string r;
    std::size_t at = 0;
    for (std::size_t k; (k = s.find(from, at)) != std::string_view::npos; at = k + from.size()) {
        r += s.substr(at, k - at);
        r += to;
    }
    r += s.substr(at);
    ResultText(ctx, r);
}

// SUBSTRING(s, start, length): length bytes from position start (1-based;
// positions before 1 count but hold nothing).
void Substring(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = TextArg(argv[0]);
    const i64 start = sqlite3_value_int64(argv[1]);
    i64 len = 0;
    if (!CountArg(ctx, argv[2], &len)) return;
    const i64 size = static_cast<i64>(s.size());
    const i64 from = std::clamp<i64>(start, 1, size + 1);
    const i64 to = std::clamp<i64>(
        start > std::numeric_limits<i64>::max() - len ? size + 1 : start + len, from, size + 1);
    ResultText(ctx,
               s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from)));
}

// TRIM(LEADING chars FROM s) and TRIM(TRAILING chars FROM s), written by the
// translator as qv_trim(side, chars, s), side 'L' or 'T'.
void TrimChars(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const bool leading = TextArg(argv[0]) == "L";
    const std::string chars(TextArg(argv[1]));
    std::string_view s = TextArg(argv[2]);
    if (leading) {
        s.remove_prefix(std::min(s.find_first_not_of(chars), s.size()));
    } else {
        const std::size_t end = s.find_last_not_of(chars);
        s = end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
    }
    ResultText(ctx, s);
}

// Dates and times.

const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr i32 kThursday = 639799;  // 1752-09-14, a Thursday

// The day of the week of a day number: 0 Sunday .. 6 Saturday.
int Weekday(i32 day) {
    return static_cast<int>(((day - kThursday) % 7 + 7 + 4) % 7);
}

// The date and time of argument v; false (with the failure as the result)
// when it is none.  needDate: a time alone is refused (5003).
bool DateTimeArg(sqlite3_context* ctx, sqlite3_value* v, bool needDate, i32* day, i32* t) {
    const DrvCode rc = svDateTimeOf(svValueOf(v), day, t);
    if (!isError(rc) && needDate && *day == 0) {
        Fail(ctx, kCannotCvtData, svValueText(svValueOf(v), kMaxArgText));
        return false;
    }
    if (isError(rc)) {
        Fail(ctx, rc, svValueText(svValueOf(v), kMaxArgText));
        return false;
    }
    return true;
}

// The fields of a date or time: 0 DAYOFMONTH, 1 DAYOFWEEK (1 Sunday .. 7),
// 2 DAYOFYEAR, 3 MONTH, 4 QUARTER, 5 WEEK (weeks from Sunday, the first one
// holding January 1), 6 YEAR, 7 HOUR, 8 MINUTE, 9 SECOND, 10 DAYNAME,
// 11 MONTHNAME.
template <int Field>
void DateField(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    constexpr bool timeField = Field >= 7 && Field <= 9;
    i32 day = 0, t = 0;
    if (!DateTimeArg(ctx, argv[0], !timeField, &day, &t)) return;
    if (timeField) {
        const i32 seconds = t / 10000;
        const int v = Field == 7 ? seconds / 3600 : Field == 8 ? seconds / 60 % 60 : seconds % 60;
        return sqlite3_result_int(ctx, v);
    }
    u16 y = 0, mo = 0, d = 0, yday = 0;
    i2date(day, &y, &mo, &d, &yday);
    int v = 0;
    switch (Field) {
        case 0:
            v = d;
            break;
        case 1:
            v = Weekday(day) + 1;
            break;
        case 2:
            v = yday;
            break;
        case 3:
            v = mo;
            break;
        case 4:
            v = (mo - 1) / 3 + 1;
            break;
        case 5:
            v = (yday - 1 + Weekday(day - yday + 1)) / 7 + 1;
            break;
        case 6:
            v = y;
            break;
        case 10:
            return ResultText(ctx, kDayNames[Weekday(day)]);
        default:
            return ResultText(ctx, kMonthNames[mo - 1]);
    }
    sqlite3_result_int(ctx, v);
}

// The local date and time now: "yyyy-mm-dd" and "hh:mm:ss".
void Now(std::string* date, std::string* time) {
    char buf[32];
    utNowStr(buf, sizeof buf);  // "yyyy/mm/dd hh:mm:ss"
    *date = std::string(buf, 10);
    std::replace(date->begin(), date->end(), '/', '-');
    *time = std::string(buf + 11, 8);
}

template <int What>  // 0 NOW, 1 CURDATE, 2 CURTIME
void Clock(sqlite3_context* ctx, int, sqlite3_value**) {
    std::string date, time;
    Now(&date, &time);
    ResultText(ctx, What == 0 ? date + " " + time : What == 1 ? date : time);
}

// The intervals of TIMESTAMPADD and TIMESTAMPDIFF, as the translator passes
// them ("SQL_TSI_DAY"): their index in kIntervals, -1 for another text.
const char* const kIntervals[] = {"FRAC_SECOND", "SECOND", "MINUTE",  "HOUR", "DAY",
                                  "WEEK",        "MONTH",  "QUARTER", "YEAR"};
int IntervalOf(std::string_view s) {
    if (s.substr(0, 8) == "SQL_TSI_") s.remove_prefix(8);
    for (int i = 0; i < 9; i++) {
        if (s == kIntervals[i]) return i;
    }
    return -1;
}
// Time-number units of the intervals below a day (FRAC_SECOND is in
// nanoseconds, 100000 to a unit).
constexpr i64 kIntervalTicks[] = {0, 10000, 600000, 36000000, kTicksPerDay, 7 * kTicksPerDay};

bool IntervalArg(sqlite3_context* ctx, sqlite3_value* v, int* interval) {
    *interval = IntervalOf(TextArg(v));
    if (*interval >= 0) return true;
    Fail(ctx, kInvalidDatetimeInterval, TextArg(v));
    return false;
}

// A day number moved by months, its day of the month kept or, past the end
// of the month, the month's last day.  False outside the calendar.
bool AddMonths(i32 day, i64 months, i32* out) {
    u16 y, mo, d;
    if (i2date(day, &y, &mo, &d, nullptr) != kOk) return false;
    const i64 m = static_cast<i64>(y) * 12 + (mo - 1) + months;
    if (m < 12 || m >= 10000 * 12) return false;
    for (int dd = d; dd > 0; dd--) {
        if (date2i(static_cast<i16>(m / 12), static_cast<u16>(m % 12 + 1), static_cast<u16>(dd),
                   out) == kOk) {
            return true;
        }
    }
    return false;
}

// TIMESTAMPADD(interval, n, ts): the timestamp n intervals after ts (a time
// alone stands for today at that time).
void TimestampAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    int interval = 0;
    i32 day = 0, t = 0;
    if (!IntervalArg(ctx, argv[0], &interval) || !DateTimeArg(ctx, argv[2], false, &day, &t)) {
        return;
    }
    if (day == 0) day = getCurDateint();
    const i64 n = sqlite3_value_int64(argv[1]);
    i64 ticks = static_cast<i64>(day) * kTicksPerDay + t;
    bool ok = true;
    if (interval == 0) {
        ticks += n / 100000;
    } else if (interval <= 5) {
        ok = std::abs(n) < std::numeric_limits<i64>::max() / kIntervalTicks[interval];
        if (ok) ticks += n * kIntervalTicks[interval];
    } else {
        const i64 months = interval == 6 ? n : interval == 7 ? 3 * n : 12 * n;
        i32 moved = 0;
        ok = std::abs(n) < 1000000 && AddMonths(day, months, &moved);
        ticks = static_cast<i64>(moved) * kTicksPerDay + t;
    }
    const i64 newDay = ticks >= 0 ? ticks / kTicksPerDay : -1;
    if (!ok || newDay < 1 || newDay > kMaxDayNumber) {
        return Fail(ctx, kInvalidDate, "TIMESTAMPADD");
    }
    ResultText(ctx, svDateText(static_cast<i32>(newDay)) + " " +
                        svTimeText(static_cast<i32>(ticks % kTicksPerDay)));
}

// TIMESTAMPDIFF(interval, a, b): the whole intervals from a to b (negative
// when b is before a).
void TimestampDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    int interval = 0;
    i32 d1 = 0, t1 = 0, d2 = 0, t2 = 0;
    if (!IntervalArg(ctx, argv[0], &interval) || !DateTimeArg(ctx, argv[1], false, &d1, &t1) ||
        !DateTimeArg(ctx, argv[2], false, &d2, &t2)) {
        return;
    }
    if (d1 == 0 || d2 == 0) d1 = d2 = 0;  // two times alone: the same day
    const i64 ticks = (static_cast<i64>(d2) - d1) * kTicksPerDay + (t2 - t1);
    if (interval == 0) return sqlite3_result_int64(ctx, ticks * 100000);
    if (interval <= 5) return sqlite3_result_int64(ctx, ticks / kIntervalTicks[interval]);
    u16 y1 = 0, m1 = 0, dd1 = 0, y2 = 0, m2 = 0, dd2 = 0;
    i2date(d1 != 0 ? d1 : 1, &y1, &m1, &dd1, nullptr);
    i2date(d2 != 0 ? d2 : 1, &y2, &m2, &dd2, nullptr);
    i64 months = (static_cast<i64>(y2) * 12 + m2) - (static_cast<i64>(y1) * 12 + m1);
    // A month counts only when its day and time are reached.
    const i64 rest1 = static_cast<i64>(dd1) * kTicksPerDay + t1;
    const i64 rest2 = static_cast<i64>(dd2) * kTicksPerDay + t2;
    if (months > 0 && rest2 < rest1) months--;
    if (months < 0 && rest2 > rest1) months++;
    sqlite3_result_int64(ctx, interval == 6 ? months : interval == 7 ? months / 3 : months / 12);
}

// USER() and DATABASE(): the session's login user and data source name.
template <bool User>
void Identity(sqlite3_context* ctx, int, sqlite3_value**) {
    const SqlFuncContext* c = ContextOf(ctx);
    ResultText(ctx, User ? c->user : c->database);
}

struct EscapeFunction {
    const char* name;  // its name in {fn ...}
    int args;          // its argument count (-1: 0 or 1)
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

const EscapeFunction kEscapeFunctions[] = {
    // Numeric.
    {"ABS", 1, IntOrReal<0>, true},
    {"ACOS", 1, Real1<Acos>, true},
    {"ASIN", 1, Real1<Asin>, true},
    {"ATAN", 1, Real1<Atan>, true},
    {"ATAN2", 2, Atan2, true},
    {"CEILING", 1, IntOrReal<1>, true},
    {"COS", 1, Real1<Cos>, true},
    {"COT", 1, Real1<Cot>, true},
    {"DEGREES", 1, Real1<Degrees>, true},
    {"EXP", 1, Real1<Exp>, true},
    {"FLOOR", 1, IntOrReal<2>, true},
    {"LOG", 1, Real1<Ln>, true},
    {"LOG10", 1, Real1<Log10>, true},
    {"MOD", 2, Mod, true},
    {"PI", 0, Pi, true},
    {"POWER", 2, Power, true},
    {"RADIANS", 1, Real1<Radians>, true},
    {"RAND", -1, Rand, false},
    {"ROUND", 2, Round, true},
    {"SIGN", 1, IntOrReal<3>, true},
    {"SIN", 1, Real1<Sin>, true},
    {"SQRT", 1, Real1<Sqrt>, true},
    {"TAN", 1, Real1<Tan>, true},
    // String.
    {"ASCII", 1, Ascii, true},
    {"CHAR", 1, Char, true},
    {"CONCAT", 2, Concat, true},
    {"DIFFERENCE", 2, Difference, true},
    {"INSERT", 4, Insert, true},
    {"LCASE", 1, FoldCase<false>, true},
    {"LEFT", 2, Side<true>, true},
    {"LENGTH", 1, Length, true},
    {"LOCATE", 2, Locate, true},
    {"LTRIM", 1, Trim<true>, true},
    {"REPEAT", 2, Repeat, true},
    {"REPLACE", 3, Replace, true},
    {"RIGHT", 2, Side<false>, true},
    {"RTRIM", 1, Trim<false>, true},
    {"SPACE", 1, Space, true},
    {"SUBSTRING", 3, Substring, true},
    {"UCASE", 1, FoldCase<true>, true},
    // Time and date.
    {"CURDATE", 0, Clock<1>, false},
    {"CURTIME", 0, Clock<2>, false},
    {"DAYNAME", 1, DateField<10>, true},
    {"DAYOFMONTH", 1, DateField<0>, true},
    {"DAYOFWEEK", 1, DateField<1>, true},
    {"DAYOFYEAR", 1, DateField<2>, true},
    {"HOUR", 1, DateField<7>, true},
    {"MINUTE", 1, DateField<8>, true},
    {"MONTH", 1, DateField<3>, true},
    {"MONTHNAME", 1, DateField<11>, true},
    {"NOW", 0, Clock<0>, false},
    {"QUARTER", 1, DateField<4>, true},
    {"SECOND", 1, DateField<9>, true},
    {"TIMESTAMPADD", 3, TimestampAdd, false},  // a time alone takes today's date
    {"TIMESTAMPDIFF", 3, TimestampDiff, true},
    {"WEEK", 1, DateField<5>, true},
    {"YEAR", 1, DateField<6>, true},
    // System.
    {"DATABASE", 0, Identity<false>, true},
    {"USER", 0, Identity<true>, true},
};

}  // namespace

bool svIsEscapeFunction(std::string_view name) {
    for (const EscapeFunction& f : kEscapeFunctions) {
        if (name.size() == std::strlen(f.name) &&
            std::equal(name.begin(), name.end(), f.name, [](char a, char b) {
                return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
            })) {
            return true;
        }
    }
    return false;
}

int svCompareDecimalTexts(std::string_view a, std::string_view b) {
    return CompareDecimalTexts(nullptr, static_cast<int>(a.size()), a.data(),
                               static_cast<int>(b.size()), b.data());
}

std::string svFunctionError(DrvCode code, std::string_view arg) {
    return std::string(kErrorPrefix) + std::to_string(code) + ":" + std::string(arg);
}

bool svParseFunctionError(std::string_view msg, DrvCode* code, std::string* arg) {
    if (msg.substr(0, kErrorPrefix.size()) != kErrorPrefix) return false;
    msg.remove_prefix(kErrorPrefix.size());
    const std::size_t colon = msg.find(':');
    if (colon == std::string_view::npos) return false;
    DrvCode c = 0;
    const auto r = std::from_chars(msg.data(), msg.data() + colon, c);
    if (r.ec != std::errc() || r.ptr != msg.data() + colon || !isError(c)) return false;
    *code = c;
    *arg = std::string(msg.substr(colon + 1));
    return true;
}

int svRegisterFunctions(sqlite3* db, SqlFuncContext* ctx) {
    int rc = sqlite3_create_collation_v2(db, "QVDECIMAL", SQLITE_UTF8, nullptr, CompareDecimalTexts,
                                         nullptr);
    auto add = [&](const std::string& name, int args, auto fn, bool deterministic) {
        if (rc != SQLITE_OK) return;
        const int flags =
            SQLITE_UTF8 | SQLITE_INNOCUOUS | (deterministic ? SQLITE_DETERMINISTIC : 0);
        rc = sqlite3_create_function_v2(db, name.c_str(), args, flags, ctx, fn, nullptr, nullptr,
                                        nullptr);
    };
    add("qv_store", 3, Store, true);
    add("qv_trim", 3, TrimChars, true);
    for (const EscapeFunction& f : kEscapeFunctions) {
        std::string name = std::string(kEscapePrefix) + f.name;
        for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (f.args < 0) {
            add(name, 0, f.fn, f.deterministic);
            add(name, 1, f.fn, f.deterministic);
        } else {
            add(name, f.args, f.fn, f.deterministic);
        }
    }
    return rc;
}

}  // namespace qv
