// apipending.cpp - the connection-wide operations behind apipending.h, in the
// form they take while no server session can exist: nothing to commit, reset
// or park, and no request can be sent.
#include "apipending.h"

namespace qv {

DrvCode apiEndTran(Dcb*, u16, u16) {
    return 0;
}
DrvCode resetcmd(Cmd*) {
    return 0;
}
DrvCode atResetcmd(Dcb*) {
    return 0;
}
DrvCode apiConnFail(Dcb*, DrvCode code) {
    return code;
}
DrvCode xputCmdCache(Cmd*, const char*, int, int* parked) {
    *parked = 0;
    return 0;
}
DrvCode freeStmtExchange(Cmd*, u16) {
    return 0;
}
DrvCode allocStmtExchange(Dcb*, i16*) {
    return 5305;
}

}  // namespace qv
