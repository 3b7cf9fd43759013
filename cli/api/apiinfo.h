// apiinfo.h - driver information: the answers of SQLGetInfo and
// SQLGetFunctions.
//
// SQLGetInfo answers from the fixed table gbGetinfo, with the data source and
// user names, the cursor commit behaviour and two server options taken from
// the connection.  SQLGetFunctions answers from fixed bitmaps that claim
// exactly the entry points this library exports.
#pragma once

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Function ids of SQLGetFunctions that ask for a whole table.
inline constexpr u16 kApiAllFunctions = 0;         // ODBC 2: 100 u16 flags
inline constexpr u16 kApiOdbc3AllFunctions = 999;  // ODBC 3: bitmap of 250 u16
inline constexpr int kAllFunctionsWords = 100;     // u16 written for id 0
inline constexpr int kOdbc3FunctionsWords = 250;   // u16 written for id 999

// Answers information type of a connected dcb into buf (bufLen bytes, used
// only by text answers), its length in *lenOut when given.  Integer answers
// are written whole (2 or 4 bytes); texts are cut to bufLen - 1 bytes and a
// terminator with warning 64.  Not connected, only types 10 and 77 are
// answered, others give 5305.  5103 for a bad block; 5327 for a negative
// buffer length; 5371 for a null buffer of an integer answer; 5330 for a type
// not supported; 5110 for an unknown type up to 999; the codes of the two
// server options (25, 28 and 93).  Every code but 5103 is recorded on dcb.
DrvCode apiGetInfo(Dcb* dcb, u16 type, void* buf, i16 bufLen, i16* lenOut);

// Answers whether function id exists: the 250-word bitmap for 999, the
// 100-word ODBC 2 table for 0 (entries 59 and 68 are 0 on a connection in
// server mode), one u16 of 1 or 0 for ids 1 to 73, and for 1001 to 1021 when
// the environment is at ODBC version 3.  5103 for a bad block; 5113 with the
// id as detail for any other id and 5371 for a null out, recorded on dcb
// with nothing written.
DrvCode apiGetFunctions(Dcb* dcb, u16 id, u16* out);

// Copies the text answer text into buf as apiGetInfo does; *lenOut (when
// given) receives the text's length.  Returns 0, or 64 recorded on dcb.
DrvCode GetCharInfo(Dcb* dcb, const char* text, void* buf, i16 bufLen, i16* lenOut);

}  // namespace qv
