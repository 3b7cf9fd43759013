// svfunc.cpp - the SQL functions and collations of qvserver (see svfunc.h).
#include "svfunc.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>

#include "svtypes.h"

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

}  // namespace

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
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "qv_store", 3,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, ctx,
                                      Store, nullptr, nullptr, nullptr);
}

}  // namespace qv
