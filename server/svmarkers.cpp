// svmarkers.cpp - the columns that parameter markers meet (see svmarkers.h).
#include "svmarkers.h"

#include <sqlite3.h>

#include <cstring>

namespace qv {
namespace {

// One token of a statement.
struct Tok {
    // kMarker is the bare '?', the only marker that can be tied to a column; a single
    // kOtherMarker, numbered or named, makes svMarkerRefs tie nothing in the whole statement.
    enum Kind : u8 { kName, kMarker, kOtherMarker, kPunct, kOther };
    Kind kind;
    bool quoted = false;  // a quoted identifier (never a keyword)
    std::string text;     // names unquoted; punctuation as written
};

// Bytes from 0x80 up count as letters, so UTF-8 names stay in one token as they do in SQLite. The
// cast is needed because a plain char may be signed and would then never reach 0x80.
bool identStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<u8>(c) >= 0x80;
}
bool identChar(char c) {
    return identStart(c) || (c >= '0' && c <= '9');
}

// The tokens of text; quoted texts and numbers are kOther, comments skipped.
std::vector<Tok> tokens(std::string_view text) {
    std::vector<Tok> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        const char next = i + 1 < n ? text[i + 1] : '\0';
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            i++;
        } else if (c == '-' && next == '-') {
            i = std::min(text.find('\n', i), n);
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::string body;
            for (i++; i < n; i++) {
                if (text[i] == close) {
                    // A doubled closing quote stands for one quote inside the text: 'it''s' yields
                    // it's. Brackets have no such escape, so the first ']' ends the name.
                    if (close != ']' && i + 1 < n && text[i + 1] == close) {
                        body += close;
                        i++;
                        continue;
                    }
                    break;
                }
                body += text[i];
            }
            i++;
            out.push_back({c == '\'' ? Tok::kOther : Tok::kName, c != '\'', body});
        } else if (c == '?' || ((c == ':' || c == '@' || c == '$') && identChar(next))) {
            const std::size_t start = i;
            for (i++; i < n && identChar(text[i]); i++) {}
            // The length tells the markers apart: "?" is 1 byte long and plain, "?12" is 3 bytes
            // long and numbered. A ':', '@' or '$' arrives here only with a name or number behind
            // it.
            out.push_back({i - start == 1 && c == '?' ? Tok::kMarker : Tok::kOtherMarker, false,
                           std::string(text.substr(start, i - start))});
        } else if (identStart(c)) {
            const std::size_t start = i;
            for (; i < n && identChar(text[i]); i++) {}
            out.push_back({Tok::kName, false, std::string(text.substr(start, i - start))});
        } else if ((c >= '0' && c <= '9') || (c == '.' && next >= '0' && next <= '9')) {
            // Letters are taken along with the digits, so 1.5, 0x1F and 2e5 are each one token.
            // The text stays empty because the rules ask only for the kind.
            for (; i < n && (identChar(text[i]) || text[i] == '.'); i++) {}
            out.push_back({Tok::kOther, false, ""});
        } else {
            static constexpr const char* kPairs[] = {"<=", ">=", "<>", "!=", "==", "||"};
            std::string p(1, c);
            for (const char* two : kPairs) {
                if (c == two[0] && next == two[1]) p += next;
            }
            i += p.size();
            out.push_back({Tok::kPunct, false, p});
        }
    }
    return out;
}

bool sameWord(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// A statement's tokens with the questions the rules ask of them.
struct Reader {
    std::vector<Tok> t;

    // An index past the end answers false here, and so do the questions built on it. The rules can
    // therefore look at i + 1 or i + 2 without a check of their own.
    bool in(std::size_t i) const { return i < t.size(); }
    bool word(std::size_t i, const char* w) const {
        return in(i) && t[i].kind == Tok::kName && !t[i].quoted && sameWord(t[i].text, w);
    }
    bool punct(std::size_t i, const char* p) const {
        // The kind is compared as well as the text, because the literal '(' also has "(" as its
        // text and must not open a list.
        return in(i) && t[i].kind == Tok::kPunct && t[i].text == p;
    }
    bool name(std::size_t i) const { return in(i) && t[i].kind == Tok::kName; }
    bool marker(std::size_t i) const { return in(i) && t[i].kind == Tok::kMarker; }
    // A token that would make an operand beside it part of a larger
    // expression.
    bool binds(std::size_t i) const {
        if (!in(i)) return false;
        if (t[i].kind == Tok::kPunct) {
            // The "(" makes a name before it a function call: in "? = lower(c)" the word lower is
            // then not taken for a column.
            static constexpr const char* kOps[] = {"+", "-", "*", "/",  "%",  "||", ".",
                                                   "(", "&", "|", "<<", ">>", "~"};
            for (const char* op : kOps) {
                if (t[i].text == op) return true;
            }
            return false;
        }
        return word(i, "COLLATE") || word(i, "ESCAPE");
    }
    bool comparison(std::size_t i) const {
        static constexpr const char* kOps[] = {"=", "==", "<>", "!=", "<", ">", "<=", ">="};
        for (const char* op : kOps) {
            if (punct(i, op)) return true;
        }
        return word(i, "LIKE");
    }
};

// Lists the words that may stand where a table, an alias or a column is looked for. Without WHERE
// in it, "FROM t WHERE" would give t the alias WHERE; without NOT, "c NOT LIKE ?" would tie the
// marker to a column called NOT. A quoted name is never a keyword.
bool keyword(const Tok& k) {
    static constexpr const char* kWords[] = {
        "WHERE",  "SET",     "ON",      "JOIN",      "INNER",   "LEFT",   "RIGHT",
        "FULL",   "CROSS",   "NATURAL", "OUTER",     "USING",   "GROUP",  "ORDER",
        "LIMIT",  "HAVING",  "VALUES",  "SELECT",    "UNION",   "EXCEPT", "INTERSECT",
        "WINDOW", "DEFAULT", "AS",      "RETURNING", "INDEXED", "NOT"};
    if (k.kind != Tok::kName || k.quoted) return false;
    for (const char* w : kWords) {
        if (sameWord(k.text, w)) return true;
    }
    return false;
}

// A table of the statement.
struct TableRef {
    std::string schema;  // or empty
    std::string name;
    std::string alias;  // or empty
};

// The table reference at *i (name [. name] [[AS] alias]); *i moves past it.
bool tableRef(const Reader& r, std::size_t* i, TableRef* out, bool aliased) {
    if (!r.name(*i) || keyword(r.t[*i])) return false;
    out->name = r.t[*i].text;
    (*i)++;
    if (r.punct(*i, ".") && r.name(*i + 1)) {
        out->schema = out->name;
        out->name = r.t[*i + 1].text;
        *i += 2;
    }
    if (!aliased) return true;
    // After AS any name is the alias; without AS a keyword has to be ruled out first, since it
    // begins the next clause.
    if (r.word(*i, "AS") && r.name(*i + 1)) {
        out->alias = r.t[*i + 1].text;
        *i += 2;
    } else if (r.name(*i) && !keyword(r.t[*i])) {
        out->alias = r.t[*i].text;
        (*i)++;
    }
    return true;
}

// Scans the whole token list rather than one clause, so tables of subqueries are collected too, in
// the order of the text. This order decides which table svMarkerColumns asks first for an
// unqualified column.
std::vector<TableRef> tablesOf(const Reader& r) {
    std::vector<TableRef> out;
    for (std::size_t i = 0; i < r.t.size(); i++) {
        const bool list = r.word(i, "FROM");
        if (!list && !r.word(i, "JOIN") && !r.word(i, "UPDATE") && !r.word(i, "INTO")) continue;
        std::size_t at = i + 1;
        // UPDATE OR IGNORE t: OR and the word after it stand before the table's name.
        if (r.word(i, "UPDATE") && r.word(at, "OR")) at += 2;
        for (;;) {
            TableRef ref;
            // The table after INTO is read without an alias. In "DO UPDATE SET" no table follows
            // UPDATE; SET is a keyword, so tableRef refuses it and nothing is added.
            if (!tableRef(r, &at, &ref, !r.word(i, "INTO"))) break;
            out.push_back(ref);
            if (!list || !r.punct(at, ",")) break;
            at++;
        }
    }
    return out;
}

// The column reference that ends at token end (name, or qualifier . name):
// its first token in *first.
bool columnBefore(const Reader& r, std::size_t end, MarkerRef* ref, std::size_t* first) {
    // Callers compute end by subtraction, which may wrap below zero to a huge index, as when NOT
    // is the first token; the size test turns that into "no column".
    if (end >= r.t.size() || !r.name(end) || keyword(r.t[end])) return false;
    std::size_t s = end;
    ref->column = r.t[end].text;
    ref->qualifier.clear();
    if (end >= 2 && r.punct(end - 1, ".") && r.name(end - 2)) {
        ref->qualifier = r.t[end - 2].text;
        s = end - 2;
        if (s >= 2 && r.punct(s - 1, ".") && r.name(s - 2)) s -= 2;  // schema.table.column
    }
    *first = s;
    // An operator before the reference makes it part of a larger expression: in "a + c = ?" the
    // marker is compared with the sum, not with c. On false, *ref may already be filled in.
    return !(s > 0 && r.binds(s - 1));
}

// The column reference that starts at token start; *after the token after it.
bool columnAfter(const Reader& r, std::size_t start, MarkerRef* ref, std::size_t* after) {
    if (!r.name(start) || keyword(r.t[start])) return false;
    std::size_t e = start;
    while (r.punct(e + 1, ".") && r.name(e + 2)) e += 2;
    // For main.t.c the loop has moved e from main to c, so the column is c and the qualifier t;
    // the schema is dropped.
    ref->column = r.t[e].text;
    ref->qualifier = e >= start + 2 ? r.t[e - 2].text : "";
    *after = e + 1;
    return !r.binds(*after);
}

// The INSERT ... VALUES rule.
void insertValues(const Reader& r, const std::vector<std::size_t>& markerAt,
                  std::vector<MarkerRef>* refs) {
    // Only INTO t [(list)] VALUES goes on from here; INSERT ... SELECT and DEFAULT VALUES fail the
    // test for VALUES and leave refs as they are.
    std::size_t i = 0;
    while (i < r.t.size() && !r.word(i, "INTO")) i++;
    TableRef table;
    std::size_t at = i + 1;
    if (i >= r.t.size() || !tableRef(r, &at, &table, false)) return;
    std::vector<std::string> cols;
    if (r.punct(at, "(")) {
        // Each step passes a name and its comma. After the last name at moves on by one and must
        // then be at the closing parenthesis, otherwise no marker is tied.
        for (at++; r.name(at); at += 2) {
            cols.push_back(r.t[at].text);
            if (!r.punct(at + 1, ",")) {
                at++;
                break;
            }
        }
        if (!r.punct(at, ")")) return;
        at++;
    }
    if (!r.word(at, "VALUES")) return;
    at++;
    while (r.punct(at, "(")) {
        // element counts the values of one row and starts at 0 again for the next, so the markers
        // of every row meet the same columns. Commas and parentheses at depth above 0 belong to a
        // nested expression: in (?, f(?, 1), ?) the elements 0 and 2 are whole markers and the one
        // inside f is not.
        int depth = 0;
        int element = 0;
        std::size_t start = at + 1;
        for (at++; at < r.t.size(); at++) {
            const bool close = r.punct(at, ")");
            if (r.punct(at, "(")) depth++;
            if (close && depth > 0) {
                depth--;
                continue;
            }
            if (depth > 0 || (!close && !r.punct(at, ","))) continue;
            // The element ends one token after it started, so the marker is the whole value; "? +
            // 1" ends three tokens after its start and is passed over.
            if (at == start + 1 && r.marker(start)) {
                for (std::size_t k = 0; k < markerAt.size(); k++) {
                    if (markerAt[k] != start) continue;
                    MarkerRef& m = (*refs)[k];
                    m.insertValue = true;
                    m.insertTable = table.name;
                    // The qualifier keeps the later lookup on the INSERT's own table, even if
                    // another table of the statement has a column of the same name.
                    m.qualifier = table.name;
                    if (cols.empty()) {
                        m.insertIndex = element;
                    } else if (element < static_cast<int>(cols.size())) {
                        m.column = cols[static_cast<std::size_t>(element)];
                    }
                }
            }
            element++;
            start = at + 1;
            if (close) break;
        }
        at++;
        if (!r.punct(at, ",")) break;
        at++;
    }
}

// The rules that tie a marker at token i to a column beside it.
bool besideColumn(const Reader& r, std::size_t i, MarkerRef* m) {
    std::size_t s = 0;
    // UPDATE ... SET c = ?, and c op ?
    if (i >= 2 && r.comparison(i - 1) && !r.binds(i + 1) && columnBefore(r, i - 2, m, &s)) {
        return true;
    }
    // ? op c
    if ((i == 0 || !r.binds(i - 1)) && r.comparison(i + 1) && columnAfter(r, i + 2, m, &s)) {
        return true;
    }
    // c [NOT] BETWEEN ? AND ?
    std::size_t between = 0;
    // Either marker leads back to the same BETWEEN. In "c BETWEEN ? AND ?" the tokens count from
    // 0, so BETWEEN is 1: the marker at 2 finds it at i - 1, the one at 4 at i - 3. The latter
    // needs a first bound of a single token. A result of 0 means none, as no column could precede
    // token 0.
    if (i >= 1 && r.word(i - 1, "BETWEEN") && r.word(i + 1, "AND")) between = i - 1;
    if (i >= 3 && r.word(i - 1, "AND") && r.word(i - 3, "BETWEEN") && !r.binds(i + 1)) {
        between = i - 3;
    }
    if (between > 0) {
        const std::size_t before = r.word(between - 1, "NOT") ? between - 2 : between - 1;
        return between >= 1 && columnBefore(r, before, m, &s);
    }
    // c [NOT] IN (?, ?, ...)
    if (i >= 1 && (r.punct(i - 1, "(") || r.punct(i - 1, ",")) &&
        (r.punct(i + 1, ",") || r.punct(i + 1, ")"))) {
        // Walks left to the list's parenthesis over commas, plain markers and literals only, so "c
        // IN (1, 'x', ?)" is tied. A name or an operator on the way gives up.
        std::size_t open = i - 1;
        while (open > 0 && !r.punct(open, "(")) {
            if (!r.punct(open, ",") && !r.marker(open) && r.t[open].kind != Tok::kOther)
                return false;
            open--;
        }
        if (open < 2 || !r.word(open - 1, "IN")) return false;
        const std::size_t before = r.word(open - 2, "NOT") ? open - 3 : open - 2;
        return columnBefore(r, before, m, &s);
    }
    return false;
}

// Runs a one-row query of sql with the text arguments; the first column of
// its row as text into *out.  False when there is no row.
bool queryText(sqlite3* db, const char* sql, const std::vector<std::string>& args, int number,
               std::string* out, bool* isNull = nullptr) {
    // The texts take the parameters from 1 on and number the one after them; a negative number
    // binds nothing. Without a row, *out and *isNull keep the caller's values, which
    // svBindColumnDefault relies on.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    int k = 1;
    for (const std::string& a : args) {
        sqlite3_bind_text(st, k++, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    }
    if (number >= 0) sqlite3_bind_int(st, k, number);
    const bool row = sqlite3_step(st) == SQLITE_ROW;
    if (row) {
        // The pointer belongs to the statement and is gone after the finalize, so the text is
        // copied into *out before it.
        const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (isNull != nullptr) *isNull = s == nullptr;
        *out = s != nullptr ? s : "";
    }
    sqlite3_finalize(st);
    return row;
}

// The type a marker meeting a column of declared type decl takes.
bool markerType(const char* decl, SvType* t) {
    if (decl == nullptr || !svParseTypeName(decl, t)) return false;
    if (t->code == kSvTypeSerial) *t = SvType{kSvTypeInteger, 4, 10, 0};
    // The length follows from the precision by integer division: for 17 digits it is 2 + 8 + 1 =
    // 11.
    if (t->code == kSvTypeMoney) {
        *t = SvType{kSvTypeDecimal, static_cast<i16>(2 + kSvMoneyPrecision / 2 + 1),
                    kSvMoneyPrecision, kSvMoneyScale};
    }
    return true;
}

}  // namespace

std::vector<MarkerRef> svMarkerRefs(std::string_view text) {
    Reader r{tokens(text)};
    std::vector<std::size_t> markerAt;
    for (std::size_t i = 0; i < r.t.size(); i++) {
        // The result still has one empty entry per marker, so callers can go on indexing by marker
        // position; empty entries resolve to no column.
        if (r.t[i].kind == Tok::kOtherMarker) {
            std::size_t n = 0;
            for (const Tok& k : r.t) n += k.kind == Tok::kMarker || k.kind == Tok::kOtherMarker;
            return std::vector<MarkerRef>(n);
        }
        if (r.marker(i)) markerAt.push_back(i);
    }
    std::vector<MarkerRef> refs(markerAt.size());
    if (r.word(0, "INSERT") || r.word(0, "REPLACE")) insertValues(r, markerAt, &refs);
    for (std::size_t k = 0; k < markerAt.size(); k++) {
        MarkerRef& m = refs[k];
        if (m.insertValue) continue;
        MarkerRef found;
        // A rule that fails may leave a half-filled reference in found, so it is copied only on
        // success.
        if (besideColumn(r, markerAt[k], &found)) m = found;
    }
    return refs;
}

std::vector<MarkerColumn> svMarkerColumns(sqlite3* db, std::string_view text) {
    const std::vector<MarkerRef> refs = svMarkerRefs(text);
    const std::vector<TableRef> tables = tablesOf(Reader{tokens(text)});
    std::vector<MarkerColumn> out(refs.size());
    for (std::size_t k = 0; k < refs.size(); k++) {
        const MarkerRef& m = refs[k];
        MarkerColumn& c = out[k];
        std::string column = m.column;
        // An INSERT without a column list gives only a position, counted from 0, which is the row
        // offset in the table's column list. A position past the last column yields no row, and
        // the marker stays not found.
        if (m.insertIndex >= 0) {
            queryText(db, "SELECT name FROM pragma_table_info(?1) LIMIT 1 OFFSET ?2",
                      {m.insertTable}, m.insertIndex, &column);
        }
        if (column.empty()) continue;
        for (const TableRef& t : tables) {
            if (!m.qualifier.empty() && !sameWord(m.qualifier, t.alias.c_str()) &&
                !sameWord(m.qualifier, t.name.c_str())) {
                continue;
            }
            const char* decl = nullptr;
            int notNull = 0;
            // A null schema lets SQLite search all attached databases. An error, such as a table
            // without this column, moves on to the next table, so the first table that has the
            // column wins.
            if (sqlite3_table_column_metadata(db, t.schema.empty() ? nullptr : t.schema.c_str(),
                                              t.name.c_str(), column.c_str(), &decl, nullptr,
                                              &notNull, nullptr, nullptr) != SQLITE_OK) {
                continue;
            }
            // decl is SQLite's memory and may not outlive the next call, so it is read at once. If
            // its type is unknown, found stays false, yet the search ends here, because the column
            // itself has been identified.
            c.found = markerType(decl, &c.type);
            c.nullable = notNull == 0;
            c.insertValue = m.insertValue;
            c.table = t.name;
            c.column = column;
            break;
        }
    }
    return out;
}

int svBindColumnDefault(sqlite3* db, const std::string& table, const std::string& column,
                        sqlite3_stmt* st, int index) {
    std::string expr;
    // Stays true when the query returns no row, so an unknown column is bound as NULL just like
    // one without a default.
    bool none = true;
    if (!queryText(db, "SELECT dflt_value FROM pragma_table_info(?1) WHERE name = ?2",
                   {table, column}, -1, &expr, &none) ||
        none) {
        return sqlite3_bind_null(st, index);
    }
    // A column default is a constant expression that SQLite accepted when the
    // table was made; it is evaluated as SQLite itself would evaluate it.
    sqlite3_stmt* q = nullptr;
    int rc = sqlite3_prepare_v2(db, ("SELECT " + expr).c_str(), -1, &q, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(q);
    // The value belongs to q, so it has to be bound, which copies it, before q is finalized. A
    // default stored as the text 7 runs as "SELECT 7" and binds the integer 7.
    if (rc == SQLITE_ROW) rc = sqlite3_bind_value(st, index, sqlite3_column_value(q, 0));
    sqlite3_finalize(q);
    // SQLITE_DONE means the query gave no row, and NULL is bound; otherwise rc is the result of
    // the bind or the error of the step.
    return rc == SQLITE_DONE ? sqlite3_bind_null(st, index) : rc;
}

}  // namespace qv
