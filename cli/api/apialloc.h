// apialloc.h - allocation and release of handles and handle blocks.
//
// The application handles and the environment block come from the process
// heap; the DCB is the first allocation of a heap of its own; statements and
// explicit descriptors each get a command pointer of the connection's heap.
#pragma once

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Free options of SQLFreeStmt (and option 4, cancel pending data at execution).
enum : u16 {
    kFreeClose = 0,
    kFreeDrop = 1,
    kFreeUnbind = 2,
    kFreeResetParams = 3,
    kFreeCancelData = 4
};

// A new application environment handle on the process's environment block
// (made when there is none).  5371 for a null out, 10105 when memory runs out.
DrvCode allocEnvHandle(AppEnv** out);

// A new application connection handle with its DCB.  5102 for a bad
// environment handle; 5371, 5313 (ODBC version not set to 2 or 3) and
// 5101 recorded on the environment block; the DCB's codes.
DrvCode allocConnHandle(AppEnv* appEnv, AppConn** out);

// Releases an application environment handle, and the environment block with
// the last one.  5331 (a connection handle is connected) or 5332 (connection
// handles remain), recorded on the environment block; nothing is freed then.
DrvCode freeEnvHandle(AppEnv* appEnv);

// Releases an application connection handle and its DCB.  5310 recorded on
// the DCB while the handle is connected.  When the DCB cannot be released the
// code is recorded there and the handle stays valid.
DrvCode freeConnHandle(AppConn* appConn);

DrvCode apiAllocDCB(Env* env, Dcb** out);
DrvCode apiAllocCmd(Dcb* dcb, Cmd** out);
DrvCode apiAllocDesc(Dcb* dcb, Desc** out);
DrvCode apiFreeDCB(Dcb* dcb);

// The body of SQLFreeStmt: 0 close, 1 drop, 2 unbind, 3 reset parameters.
// 5104 for a bad handle, 5312 for another option.
DrvCode apiFreeCmd(Cmd* cmd, u16 option);

// Carries out one free option (0..4), telling the server where needed.
DrvCode FreeCmd(Cmd* cmd, u16 option);

// Releases an explicit descriptor; 5115, 5372 for an implicit one.
DrvCode apiFreeDesc(Desc* desc);

// Makes the local part of a statement whose server statement id is srvId:
// the CMD with its implicit descriptors, linked into the DCB's ring.
DrvCode initCmd(Dcb* dcb, i16 srvId, Cmd** out);

// Drops a statement locally: unlinks it from the ring, takes it out of the
// user chains of explicit descriptors and releases its memory.  Nothing is
// written to the statement afterwards.
void dropCmdLocal(Cmd* cmd);

// The descriptor user chain.
DrvCode utAdCmd(Cmd* cmd, Desc* desc);
int utFindCmd(Cmd* cmd, Desc* desc, Cmd*** slot);
DrvCode utFdCmd(Cmd* cmd, u16 which);
DrvCode utRevertDesc(Desc* desc, i16 kind);
int utChkCmdState(Desc* desc);

// Unbind ARD records first..last / APD records first..last (with their IPD
// records; the IPD count becomes 0).
void unbindCol(Cmd* cmd, u16 first, i16 last);
void unbindParm(Cmd* cmd, i16 first, i16 last);

}  // namespace qv
