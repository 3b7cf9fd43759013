// svxlate.cpp - the statement translator of qvserver (see svxlate.h).
#include "svxlate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "svfunc.h"
#include "svtypes.h"
#include "utdate.h"
#include "utlex.h"

namespace qv {
namespace {

constexpr std::size_t kMaxDoubleDigits = 15;  // significant digits a double keeps
constexpr std::size_t kMaxName = 18;          // bytes of a table, column, index or cursor name
constexpr std::size_t kMaxOwner = 8;          // bytes of an owner (schema) name

constexpr char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (Upper(c) >= 'A' && Upper(c) <= 'F');
}
constexpr bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// One token of the statement.
struct Tok {
    enum Kind : u8 {
        kWord,    // an identifier or keyword
        kQuoted,  // a quoted identifier ("x", `x`, [x])
        kString,  // a single-quoted string
        kNumber,  // a number
        kTyped,   // a typed literal of the lexer
        kBrace,   // '{' that opens no literal
        kPunct,   // any other character or operator
    };
    Kind kind = kPunct;
    u32 start = 0;          // index of the first byte
    u32 end = 0;            // index one past the last byte
    std::string value;      // kWord, kQuoted: the name; kString: the text; kTyped: its SQLite
                            // literal; kNumber of a decimal: the sign and the digits
    u16 scale = 0;          // kNumber of a decimal: fraction digits
    bool decimal = false;   // kNumber: a decimal of the lexer (value and scale set)
    bool isSigned = false;  // kNumber: the lexer took a sign before it
    bool cut = false;       // kNumber: the lexer cut its fraction to 17 digits
};

bool IsWord(const Tok& t, std::string_view w) {
    return t.kind == Tok::kWord && SameWord(t.value, w);
}
bool IsPunct(const Tok& t, char c) {
    return t.kind == Tok::kPunct && t.end == t.start + 1 && t.value[0] == c;
}
bool IsName(const Tok& t) {
    return t.kind == Tok::kWord || t.kind == Tok::kQuoted;
}

// The index after blanks and comments from i.
std::size_t SkipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        if (IsSpace(s[i])) {
            i++;
        } else if (s.compare(i, 2, "--") == 0) {
            i = std::min(s.find('\n', i), s.size());
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t e = s.find("*/", i + 2);
            i = e == std::string_view::npos ? s.size() : e + 2;
        } else {
            break;
        }
    }
    return i;
}

// A quoted identifier from s[i] (a double quote, a grave accent or '['); an
// unclosed one runs to the end (SQLite refuses it).
Tok Quoted(std::string_view s, std::size_t i) {
    const char close = s[i] == '[' ? ']' : s[i];
    Tok t;
    t.kind = Tok::kQuoted;
    t.start = static_cast<u32>(i);
    std::size_t j = i + 1;
    for (; j < s.size(); j++) {
        if (s[j] != close) {
            t.value += s[j];
        } else if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
            t.value += close;
            j++;
        } else {
            break;
        }
    }
    t.end = static_cast<u32>(std::min(j + 1, s.size()));
    return t;
}

std::string HexText(const u8* p, i32 n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (i32 k = 0; k < n; k++) {
        out += kHex[p[k] >> 4];
        out += kHex[p[k] & 15];
    }
    return out + "'";
}

// The statement's tokens.
struct Lexed {
    std::vector<Tok> toks;
    DrvCode code = 0;  // 0, 63, or the lexer's refusal
    std::string arg;   // the refusal's message argument
};

// Reads the typed or plain token that the lexer found into t.
void TakeToken(const LxToken& lt, Tok* t) {
    const auto* v = reinterpret_cast<const char*>(lt.value);
    i32 i = 0;
    switch (lt.kind) {
        case kLxIdent:
        case kLxDbcsIdent:
            t->kind = Tok::kWord;
            t->value.assign(v, static_cast<std::size_t>(lt.length));
            break;
        case kLxString:
            t->kind = Tok::kString;
            t->value.assign(v, static_cast<std::size_t>(lt.length));
            break;
        case kLxInteger:
        case kLxDouble:
            t->kind = Tok::kNumber;
            t->isSigned = lt.isSigned != 0;
            break;
        case kLxDecimal:
            t->kind = Tok::kNumber;
            t->isSigned = lt.isSigned != 0;
            t->decimal = true;
            std::memcpy(&t->scale, lt.value, sizeof t->scale);
            t->value.assign(v + sizeof t->scale, static_cast<std::size_t>(lt.length));
            break;
        case kLxDate:
        case kLxTime:
            std::memcpy(&i, lt.value, sizeof i);
            t->kind = Tok::kTyped;
            t->value = "'" + (lt.kind == kLxDate ? svDateText(i) : svTimeText(i)) + "'";
            break;
        case kLxTimestamp:
            t->kind = Tok::kTyped;
            t->value = "'" + svTimestampText(lt.value) + "'";
            break;
        case kLxBinary:
            t->kind = Tok::kTyped;
            t->value = HexText(lt.value, lt.length);
            break;
        case kLxBrace:
            t->kind = Tok::kBrace;
            t->value = "{";
            break;
        default:
            t->kind = Tok::kPunct;
            break;
    }
}

Lexed Tokenize(std::string_view s) {
    Lexed out;
    // The token record with a value area as long as the text.
    const std::size_t n = s.size();
    std::vector<u64> room((sizeof(LxToken) + n + 16) / sizeof(u64) + 1);
    auto* lt = reinterpret_cast<LxToken*>(room.data());
    lt->fmtIds[0] = kDateFmtAny;
    lt->fmtIds[1] = kDateFmtOutDefault;
    lt->fmtIds[2] = kTimeFmtAny;
    lt->fmtIds[3] = kTimeFmtOutDefault;
    std::size_t i = 0;
    while ((i = SkipBlanks(s, i)) < n) {
        const char c = s[i];
        if (c == '"' || c == '`' || c == '[') {
            out.toks.push_back(Quoted(s, i));
            i = out.toks.back().end;
            continue;
        }
        Tok t;
        t.start = static_cast<u32>(i);
        if (c == '0' && i + 2 < n && Upper(s[i + 1]) == 'X' && IsHex(s[i + 2])) {
            // A hexadecimal integer, which SQLite reads and the lexer does not.
            std::size_t j = i + 2;
            while (j < n && IsHex(s[j])) j++;
            t.kind = Tok::kNumber;
            t.end = static_cast<u32>(j);
            out.toks.push_back(t);
            i = j;
            continue;
        }
        i32 pos = static_cast<i32>(i) - 1;
        lxScanner(s.data(), &pos, static_cast<i32>(n) - 1, static_cast<i32>(n), 0, lt);
        if (isError(lt->error)) {
            if (lt->error == kLxSyntax && lt->kind != kLxError) {
                // A character the lexer does not know ('&', '~', '|', ...):
                // an operator of SQLite's own.
                t.kind = Tok::kPunct;
                t.end = t.start + 1;
                t.value = std::string(1, c);
                out.toks.push_back(t);
                i = t.end;
                continue;
            }
            out.code = lt->error;
            out.arg = lt->msgArg;
            return out;
        }
        t.cut = lt->error == kLxFractionCut;
        if (t.cut) out.code = kDataCvtTruncated;
        t.start = static_cast<u32>(lt->start);
        t.end = static_cast<u32>(pos + 1);
        TakeToken(*lt, &t);
        if (t.kind == Tok::kPunct) t.value = std::string(s.substr(t.start, t.end - t.start));
        out.toks.push_back(std::move(t));
        i = out.toks.back().end;
    }
    return out;
}

// A change to the text: [start, end) replaced by text.
struct Edit {
    u32 start;
    u32 end;
    std::string text;
};

// True when t ends an operand, so that a sign right after it is a binary
// operator: a name that is not one of the keywords an operand follows, a
// literal, a closing parenthesis or bracket.
bool EndsOperand(const Tok& t) {
    static const char* const kBefore[] = {
        "SELECT",  "WHERE",    "AND",  "OR",     "NOT",    "WHEN",      "THEN",  "ELSE",
        "VALUES",  "SET",      "ON",   "BY",     "HAVING", "BETWEEN",   "IN",    "IS",
        "LIKE",    "CASE",     "GLOB", "ESCAPE", "MATCH",  "RETURNING", "LIMIT", "OFFSET",
        "DEFAULT", "DISTINCT", "ALL",  "EXISTS", "FROM",   "REGEXP",
    };
    if (t.kind == Tok::kWord) {
        return std::none_of(std::begin(kBefore), std::end(kBefore),
                            [&t](const char* w) { return SameWord(t.value, w); });
    }
    return t.kind == Tok::kQuoted || t.kind == Tok::kString || t.kind == Tok::kNumber ||
           t.kind == Tok::kTyped || IsPunct(t, ')') || IsPunct(t, ']');
}

// A decimal literal toks[k] with a fraction and more significant digits than
// a double keeps, as a text literal of its exact value; one whose fraction
// the lexer cut, as its cut value.
void LongDecimal(const std::vector<Tok>& toks, std::size_t k, std::vector<Edit>* edits) {
    const Tok& t = toks[k];
    const std::string& v = t.value;  // the sign, then the digits
    if (!t.decimal || t.scale == 0) return;
    const std::size_t significant = v.size() - std::min(v.find_first_not_of('0', 1), v.size());
    const bool quote = significant > kMaxDoubleDigits;
    if (!quote && !t.cut) return;
    std::string body = v.substr(1);
    if (body.size() <= t.scale) body.insert(0, t.scale + 1 - body.size(), '0');
    body.insert(body.size() - t.scale, ".");
    const std::string q = quote ? "'" : "";
    std::string text;
    if (t.isSigned && k > 0 && EndsOperand(toks[k - 1])) {
        // The lexer took the operator between two operands as the sign.
        text = std::string(1, v[0]) + " " + q + body + q;
    } else {
        text = q + std::string(v[0] == '-' ? "-" : "") + body + q;
    }
    edits->push_back({t.start, t.end, text});
}

// The span of a column definition's type in toks[from, to): the words after
// the name up to the first constraint keyword, and a parenthesised size list
// right after them.  Returns the index after the type (from when none).
std::size_t TypeEnd(const std::vector<Tok>& toks, std::size_t from, std::size_t to) {
    static const char* const kConstraints[] = {"CONSTRAINT", "PRIMARY",   "NOT",     "NULL",
                                               "UNIQUE",     "CHECK",     "DEFAULT", "COLLATE",
                                               "REFERENCES", "GENERATED", "AS"};
    std::size_t k = from;
    while (k < to && toks[k].kind == Tok::kWord &&
           std::none_of(std::begin(kConstraints), std::end(kConstraints),
                        [&](const char* w) { return SameWord(toks[k].value, w); })) {
        k++;
    }
    if (k > from && k < to && IsPunct(toks[k], '(')) {
        for (int depth = 0; k < to; k++) {
            if (IsPunct(toks[k], '(')) depth++;
            if (IsPunct(toks[k], ')') && --depth == 0) return k + 1;
        }
    }
    return k;
}

// A refusal: its code and message argument.
struct Refusal {
    DrvCode code = 0;
    std::string arg;
};

// One column definition toks[from, to) of a CREATE TABLE or (adding) an ADD
// COLUMN: its type must be one of the server's SQL.  *serials counts the
// table's SERIAL columns: a table has one at most, which takes no default of
// its own (its default stands for "no value given", kSvSerialUnset) and is
// not added by ALTER TABLE.
Refusal ColumnDef(std::string_view s, const std::vector<Tok>& toks, std::size_t from,
                  std::size_t to, bool adding, int* serials, std::vector<Edit>* edits) {
    if (from >= to || !IsName(toks[from])) return {};
    for (const char* w : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
        if (IsWord(toks[from], w)) return {};  // a table constraint
    }
    const std::string& column = toks[from].value;
    if (column.size() > kMaxName) return {kInvName, column};
    const std::size_t typeEnd = TypeEnd(toks, from + 1, to);
    if (typeEnd == from + 1) return {kColTypeSpec, ": column " + column + " has no type"};
    const u32 start = toks[from + 1].start;
    const u32 end = toks[typeEnd - 1].end;
    const std::string_view decl = s.substr(start, end - start);
    SvType t;
    const DrvCode rc = svCheckTypeName(decl, &t);
    if (rc != kOk) return {rc, ": column " + column + " " + std::string(decl)};
    for (std::size_t k = typeEnd; k < to; k++) {
        if (IsWord(toks[k], "GENERATED") || IsWord(toks[k], "AS")) {
            return {kOptFtrNotImp, "generated column " + column};
        }
    }
    if (t.code == kSvTypeDecimal || t.code == kSvTypeMoney) {
        edits->push_back({start, end, svStorageTypeName(t) + " COLLATE QVDECIMAL"});
    }
    if (t.code == kSvTypeSerial) {
        if (adding) return {kOptFtrNotImp, "adding SERIAL column " + column};
        if (++*serials > 1) return {kTooManySerial, column};
        for (std::size_t k = typeEnd; k < to; k++) {
            if (IsWord(toks[k], "DEFAULT")) return {kSerialDefault, column};
        }
        edits->push_back({end, end, std::string(" DEFAULT ") + kSvSerialUnset});
    }
    return {};
}

// The index after the name at toks[k] ([schema .] name), or k when none
// stands there.
std::size_t AfterName(const std::vector<Tok>& toks, std::size_t k) {
    if (k >= toks.size() || !IsName(toks[k])) return k;
    if (k + 2 < toks.size() && IsPunct(toks[k + 1], '.') && IsName(toks[k + 2])) return k + 3;
    return k + 1;
}

// The column definitions of CREATE TABLE and ALTER TABLE ... ADD.  A table
// made from a query (its columns would have no types of the server's SQL)
// and one without a rowid (the write triggers need it) are refused.
Refusal TableDefinitions(std::string_view s, const std::vector<Tok>& toks,
                         std::vector<Edit>* edits) {
    std::size_t k = 0;
    const std::size_t n = toks.size();
    if (n > 2 && IsWord(toks[0], "ALTER") && IsWord(toks[1], "TABLE")) {
        k = AfterName(toks, 2);
        if (k < n && IsWord(toks[k], "ADD")) {
            k++;
            if (k < n && IsWord(toks[k], "COLUMN")) k++;
            int serials = 0;
            return ColumnDef(s, toks, k, n, true, &serials, edits);
        }
        return {};
    }
    if (n < 3 || !IsWord(toks[0], "CREATE")) return {};
    k = 1;
    if (IsWord(toks[k], "TEMP") || IsWord(toks[k], "TEMPORARY")) k++;
    if (k >= n || !IsWord(toks[k], "TABLE")) return {};
    k++;
    if (k + 2 < n && IsWord(toks[k], "IF") && IsWord(toks[k + 1], "NOT") &&
        IsWord(toks[k + 2], "EXISTS")) {
        k += 3;
    }
    k = AfterName(toks, k);
    if (k < n && IsWord(toks[k], "AS")) {
        return {kColTypeSpec, ": the columns of a table made by a query have no types"};
    }
    if (k >= n || !IsPunct(toks[k], '(')) return {};
    // The elements between the parentheses, split at the commas of depth 1.
    int depth = 0;
    int serials = 0;
    std::size_t first = k + 1;
    for (; k < n; k++) {
        if (IsPunct(toks[k], '(')) {
            depth++;
        } else if (IsPunct(toks[k], ')') || (IsPunct(toks[k], ',') && depth == 1)) {
            if (depth == 1) {
                Refusal r = ColumnDef(s, toks, first, k, false, &serials, edits);
                if (r.code != kOk) return r;
                first = k + 1;
            }
            if (IsPunct(toks[k], ')') && --depth == 0) break;
        }
    }
    for (k++; k + 1 < n; k++) {
        if (IsWord(toks[k], "WITHOUT") && IsWord(toks[k + 1], "ROWID")) {
            return {kOptFtrNotImp, "WITHOUT ROWID"};
        }
    }
    return {};
}

// The name at toks[k] must be one of at most max bytes.
Refusal NameAt(const std::vector<Tok>& toks, std::size_t k, std::size_t max) {
    if (k < toks.size() && IsName(toks[k]) && toks[k].value.size() > max) {
        return {kInvName, toks[k].value};
    }
    return {};
}

// The [owner .] name at toks[k]: an owner of at most 8 bytes, a name of at
// most 18.
Refusal QualifiedAt(const std::vector<Tok>& toks, std::size_t k) {
    if (AfterName(toks, k) == k + 3) {
        Refusal r = NameAt(toks, k, kMaxOwner);
        return r.code != kOk ? r : NameAt(toks, k + 2, kMaxName);
    }
    return NameAt(toks, k, kMaxName);
}

// The names a statement gives: of tables, views, indexes and triggers it
// creates (with their owners), of columns it adds or renames, of constraints,
// the aliases after AS and the cursor after CURRENT OF.  (The column
// definitions check their own names.)
Refusal Names(const std::vector<Tok>& toks) {
    const std::size_t n = toks.size();
    for (std::size_t k = 0; k + 1 < n; k++) {
        Refusal r;
        if (IsWord(toks[k], "AS") || IsWord(toks[k], "CONSTRAINT")) {
            r = NameAt(toks, k + 1, kMaxName);
        } else if (IsWord(toks[k], "CURRENT") && IsWord(toks[k + 1], "OF")) {
            r = NameAt(toks, k + 2, kMaxName);
        } else if (IsWord(toks[k], "RENAME") || (IsWord(toks[k], "TO") && k > 0)) {
            // RENAME [COLUMN] a TO b, RENAME TO t.
            std::size_t at = k + 1;
            if (at < n && IsWord(toks[at], "COLUMN")) at++;
            r = NameAt(toks, at, kMaxName);
        }
        if (r.code != kOk) return r;
    }
    if (n < 3 || !IsWord(toks[0], "CREATE")) return {};
    std::size_t k = 1;
    for (const char* w : {"UNIQUE", "TEMP", "TEMPORARY"}) {
        if (k < n && IsWord(toks[k], w)) k++;
    }
    if (k >= n || !(IsWord(toks[k], "TABLE") || IsWord(toks[k], "INDEX") ||
                    IsWord(toks[k], "VIEW") || IsWord(toks[k], "TRIGGER"))) {
        return {};
    }
    const bool view = IsWord(toks[k], "VIEW");
    k++;
    if (k + 2 < n && IsWord(toks[k], "IF") && IsWord(toks[k + 1], "NOT") &&
        IsWord(toks[k + 2], "EXISTS")) {
        k += 3;
    }
    Refusal r = QualifiedAt(toks, k);
    if (r.code != kOk || !view) return r;
    // The column names of a view.
    k = AfterName(toks, k);
    if (k < n && IsPunct(toks[k], '(')) {
        for (k++; k < n && !IsPunct(toks[k], ')'); k++) {
            r = NameAt(toks, k, kMaxName);
            if (r.code != kOk) return r;
        }
    }
    return {};
}

// The index of the '}' that closes the brace at toks[k], or toks.size().
std::size_t ClosingBrace(const std::vector<Tok>& toks, std::size_t k) {
    int depth = 0;
    for (std::size_t i = k; i < toks.size(); i++) {
        if (toks[i].kind == Tok::kBrace) depth++;
        if (IsPunct(toks[i], '}') && --depth == 0) return i;
    }
    return toks.size();
}

// The escape clause at the brace toks[k]: {fn NAME(...)} becomes
// qv_fn_NAME(...) (TIMESTAMPADD's and TIMESTAMPDIFF's interval a text),
// {oj ...} its join, {escape 'c'} ESCAPE 'c'; {call ...} is refused; any other
// brace is left for SQLite to refuse.
Refusal Escape(const std::vector<Tok>& toks, std::size_t k, std::vector<Edit>* edits) {
    const std::size_t n = toks.size();
    if (k + 1 >= n) return {};
    const Tok& word = toks[k + 1];
    const std::size_t close = ClosingBrace(toks, k);
    if (IsWord(word, "call") || IsPunct(word, '?')) return {kOptFtrNotImp, "procedures"};
    if (close == n) return {kLxNoBrace, ""};
    if (IsWord(word, "fn")) {
        if (k + 3 >= n || toks[k + 2].kind != Tok::kWord || !IsPunct(toks[k + 3], '(')) {
            return {kSyntaxError, "\"{fn\""};
        }
        const std::string& name = toks[k + 2].value;
        if (!svIsEscapeFunction(name)) return {kInvalidFunction, name};
        std::string call = std::string(kEscapePrefix) + name;
        for (char& c : call) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        edits->push_back({toks[k].start, toks[k + 2].end, call});
        if ((SameWord(name, "TIMESTAMPADD") || SameWord(name, "TIMESTAMPDIFF")) && k + 4 < n &&
            toks[k + 4].kind == Tok::kWord) {
            edits->push_back({toks[k + 4].start, toks[k + 4].end, "'" + toks[k + 4].value + "'"});
        }
    } else if (IsWord(word, "oj")) {
        edits->push_back({toks[k].start, word.end, ""});
    } else if (IsWord(word, "escape")) {
        edits->push_back({toks[k].start, word.end, "ESCAPE"});
    } else {
        return {};
    }
    edits->push_back({toks[close].start, toks[close].end, ""});
    return {};
}

// DATE '...', TIME '...' and TIMESTAMP '...' at toks[k]: a text literal of
// the stored form; a text that is no such value refuses the statement.
Refusal TypedLiteral(const std::vector<Tok>& toks, std::size_t k, std::vector<Edit>* edits) {
    if (k + 1 >= toks.size() || toks[k + 1].kind != Tok::kString) return {};
    SvType t;
    if (IsWord(toks[k], "DATE")) {
        t.code = kSvTypeDate;
    } else if (IsWord(toks[k], "TIME")) {
        t.code = kSvTypeTime;
    } else if (IsWord(toks[k], "TIMESTAMP")) {
        t.code = kSvTypeTimestamp;
    } else {
        return {};
    }
    const std::string& text = toks[k + 1].value;
    SqlValue v;
    v.kind = SqlValue::kText;
    v.bytes = reinterpret_cast<const u8*>(text.data());
    v.len = static_cast<u32>(text.size());
    StoredValue stored;
    const DrvCode rc = svStoreValue(t, v, &stored);
    if (isError(rc)) return {rc, text};
    edits->push_back({toks[k].start, toks[k + 1].end, "'" + stored.bytes + "'"});
    return {};
}

// The SQL-92 forms of the claimed functions: CURRENT_DATE, CURRENT_TIME and
// CURRENT_TIMESTAMP in local time; SUBSTRING(s FROM a [FOR b]);
// TRIM(LEADING [chars] FROM s) and TRIM(TRAILING [chars] FROM s).
void Sql92Function(const std::vector<Tok>& toks, std::size_t k, std::vector<Edit>* edits) {
    const Tok& t = toks[k];
    const std::size_t n = toks.size();
    const bool call = k + 1 < n && IsPunct(toks[k + 1], '(');
    const bool member = k > 0 && IsPunct(toks[k - 1], '.');
    if (member) return;
    static const char* const kClocks[][2] = {
        {"CURRENT_DATE", "curdate"}, {"CURRENT_TIME", "curtime"}, {"CURRENT_TIMESTAMP", "now"}};
    for (const auto& c : kClocks) {
        if (!call && IsWord(t, c[0])) {
            edits->push_back({t.start, t.end, std::string("(") + kEscapePrefix + c[1] + "())"});
            return;
        }
    }
    if (!call) return;
    if (IsWord(t, "SUBSTRING")) {
        int depth = 0;
        for (std::size_t i = k + 1; i < n; i++) {
            if (IsPunct(toks[i], '(')) depth++;
            if (IsPunct(toks[i], ')') && --depth == 0) break;
            if (depth == 1 && (IsWord(toks[i], "FROM") || IsWord(toks[i], "FOR"))) {
                edits->push_back({toks[i].start, toks[i].end, ","});
            }
        }
    } else if (IsWord(t, "TRIM") && k + 3 < n &&
               (IsWord(toks[k + 2], "LEADING") || IsWord(toks[k + 2], "TRAILING"))) {
        const std::string side = IsWord(toks[k + 2], "LEADING") ? "'L'" : "'T'";
        if (IsWord(toks[k + 3], "FROM")) {
            edits->push_back({t.start, toks[k + 3].end, "qv_trim(" + side + ", ' ',"});
            return;
        }
        edits->push_back({t.start, toks[k + 2].end, "qv_trim(" + side + ","});
        int depth = 1;
        for (std::size_t i = k + 3; i < n; i++) {
            if (IsPunct(toks[i], '(')) depth++;
            if (IsPunct(toks[i], ')') && --depth == 0) break;
            if (depth == 1 && IsWord(toks[i], "FROM")) {
                edits->push_back({toks[i].start, toks[i].end, ","});
                break;
            }
        }
    }
}

}  // namespace

SqlTranslation svTranslate(std::string_view text) {
    SqlTranslation out;
    Lexed lx = Tokenize(text);
    if (isError(lx.code)) {
        out.code = lx.code;
        out.arg = std::move(lx.arg);
        return out;
    }
    out.code = lx.code;
    const std::vector<Tok>& toks = lx.toks;
    std::vector<Edit> edits;
    Refusal r;
    for (std::size_t k = 0; k < toks.size() && r.code == kOk; k++) {
        switch (toks[k].kind) {
            case Tok::kTyped:
                edits.push_back({toks[k].start, toks[k].end, toks[k].value});
                break;
            case Tok::kNumber:
                LongDecimal(toks, k, &edits);
                break;
            case Tok::kBrace:
                r = Escape(toks, k, &edits);
                break;
            case Tok::kWord:
                r = TypedLiteral(toks, k, &edits);
                Sql92Function(toks, k, &edits);
                break;
            default:
                break;
        }
    }
    if (r.code == kOk) r = Names(toks);
    if (r.code == kOk) r = TableDefinitions(text, toks, &edits);
    if (r.code != kOk) {
        out.code = r.code;
        out.arg = r.arg;
        return out;
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::size_t copied = 0;
    for (const Edit& e : edits) {
        out.text.append(text.substr(copied, e.start - copied));
        out.text += e.text;
        copied = e.end;
    }
    out.text.append(text.substr(copied));
    return out;
}

}  // namespace qv
