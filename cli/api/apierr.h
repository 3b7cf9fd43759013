// apierr.h - error areas and the recording of failures on handle blocks.
//
// Every driver operation empties its block's error area when it starts
// (ClearErrInfo) and records a failure with _apiErr, through API_ERR so that
// the source line and the file's origin name are filled in.  dcbErrMsg and
// cmdErrMsg fill the message argument text of the error area.
#pragma once

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Records code, line, origin (cpfname of path) and the three details in the
// error area of the block, chosen by its tag: environment block, DCB, CMD (a
// parked statement is a statement), descriptor block.  A block that is not
// live or carries another tag is written nowhere.  The deferred code and the
// text are left alone.  Returns the code.
DrvCode _apiErr(void* block, DrvCode code, u32 line, const char* path, u32 a = 0, u32 b = 0,
                u32 c = 0);

// Empties the error area and resets the diagnostic header of a block, by tag.
// CMD and DCB: record count 0, all-fetched 0, posting function 0 (a CMD also
// row count 0).  Environment and descriptor blocks: count 0, all-fetched 1,
// posting function 0.  The deferred code, the SQLError cursor, the capacity
// and the further records stay.  Unknown blocks are not touched.
void ClearErrInfo(void* block);

// 0 when block is a live block of the handle kind (1 environment block,
// 2 DCB, 3 CMD, 4 descriptor); else 5102, 5103, 5104 or 5115 by kind, and 5116
// for another kind.
DrvCode verifyHandle(int kind, const void* block);

// printf-style formatting into the argument text of the DCB's or CMD's error
// area; at most 79 characters and a terminator, longer output is cut.
void dcbErrMsg(Dcb* dcb, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void cmdErrMsg(Cmd* cmd, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Save the statement's error record to its spare copy, and restore it.
void shiftErrIn(Cmd* cmd);
void shiftErrOut(Cmd* cmd);

// Fills a diagnostic record from an error area (row number 0).
void setElmFlds(DiagRec* rec, const ErrArea* err);

// The error area of a live block, by tag; null for anything else.
ErrArea* errAreaOf(void* block);

}  // namespace qv

// Records a failure on a block with this file's origin.  Each file that uses
// it defines `kOrigin`, the file's path without extension.
#define API_ERR(block, code, ...) ::qv::_apiErr((block), (code), __LINE__, kOrigin, ##__VA_ARGS__)
