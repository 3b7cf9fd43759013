/* Counts the connection handles that the driver has allocated and not yet
 * freed, preloaded in front of libqvodbc.so to see whether a process leaks
 * one.  qvpy_live_connections() reads the count. */
#include <dlfcn.h>
#include <stddef.h>
#include <sql.h>

static long live;

/* The driver's own entry point: the driver is loaded by then, with the
 * module that calls it. */
static void* real(const char* name) {
    void* lib = dlopen("libqvodbc.so", RTLD_LAZY | RTLD_NOLOAD);
    return lib != NULL ? dlsym(lib, name) : NULL;
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* out) {
    SQLRETURN (*alloc)(SQLHENV, SQLHDBC*) =
        (SQLRETURN(*)(SQLHENV, SQLHDBC*))real("SQLAllocConnect");
    SQLRETURN rc = alloc(env, out);
    if (SQL_SUCCEEDED(rc)) live++;
    return rc;
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC conn) {
    SQLRETURN (*release)(SQLHDBC) = (SQLRETURN(*)(SQLHDBC))real("SQLFreeConnect");
    SQLRETURN rc = release(conn);
    if (rc == SQL_SUCCESS) live--;
    return rc;
}

long qvpy_live_connections(void) {
    return live;
}
