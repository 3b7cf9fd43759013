// diag.cpp - a diagnostic record read through the entry points (see diag.h).
#include "support/diag.h"

namespace qvtest {

Diag diagOf(SQLSMALLINT kind, SQLHANDLE h, SQLSMALLINT rec) {
    SQLCHAR state[6] = {};
    SQLCHAR msg[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(kind, h, rec, state, &native, msg, sizeof msg, &len))) {
        return {"", 0, ""};
    }
    return {reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(msg)};
}

}  // namespace qvtest
