/* failenv.c - an SQLAllocEnv that always fails.  Preloaded into an
 * interpreter, it stands in for the driver's, so that a test sees the import
 * of `sql` fail. */
#include <sql.h>

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) {
    *env = SQL_NULL_HENV;
    return SQL_ERROR;
}
