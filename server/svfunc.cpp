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

}  // namespace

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
    return sqlite3_create_function_v2(db, "qv_store", 3,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, ctx,
                                      Store, nullptr, nullptr, nullptr);
}

}  // namespace qv
