// apipending.cpp - nothing of its own: the operations declared through
// apipending.h live in apitran.cpp (transactions, statement resets),
// apicache.cpp (the command cache), apiconn.cpp (marking a connection lost)
// and apistmtsrv.cpp (the statement requests).
#include "apipending.h"
