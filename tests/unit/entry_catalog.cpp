// The catalog entry points of the built library: each is exported and
// claimed by SQLGetFunctions, answers SQL_INVALID_HANDLE for a handle that is
// no statement, and records a refusal of its arguments on the statement.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "apihandle.h"
#include "odbcapi.h"
#include "support/entry.h"

using namespace qv;

namespace {

struct EntryCatalog : qvtest::EntryPeer {
    void SetUp() override { open(SQL_OV_ODBC3); }
};

TEST_F(EntryCatalog, ExportedClaimedAndFramed) {
    void* lib = dlopen(QV_ODBC_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const struct {
        SQLUSMALLINT id;
        const char* name;
    } fns[] = {{SQL_API_SQLTABLES, "SQLTables"},
               {SQL_API_SQLCOLUMNS, "SQLColumns"},
               {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo"},
               {SQL_API_SQLSTATISTICS, "SQLStatistics"},
               {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns"}};
    for (const auto& f : fns) {
        SQLUSMALLINT claimed = 0;
        ASSERT_EQ(SQLGetFunctions(dbc, f.id, &claimed), SQL_SUCCESS);
        EXPECT_EQ(claimed, SQL_TRUE) << f.name;
        EXPECT_NE(dlsym(lib, f.name), nullptr) << f.name;
    }
    dlclose(lib);

    EXPECT_EQ(SQLTables(dbc, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLColumns(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetTypeInfo(env, SQL_ALL_TYPES), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLStatistics(dbc, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLSpecialColumns(nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0),
              SQL_INVALID_HANDLE);

    // Refusals of the arguments: nothing goes to the server.
    EXPECT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, nullptr, 0, 5, 0), SQL_ERROR);
    EXPECT_EQ(qvtest::diagOf(SQL_HANDLE_STMT, stmt).state, "HY100");
    EXPECT_EQ(SQLSpecialColumns(stmt, 9, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_ERROR);
    EXPECT_EQ(qvtest::diagOf(SQL_HANDLE_STMT, stmt).state, "HY097");
    EXPECT_EQ(SQLGetTypeInfo(stmt, 100), SQL_ERROR);
    EXPECT_EQ(qvtest::diagOf(SQL_HANDLE_STMT, stmt).native, 5318);
    EXPECT_EQ(static_cast<Cmd*>(stmt)->diag->count, 1);
}

}  // namespace
