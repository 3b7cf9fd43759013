// apiparamcvt.h - conversion of one parameter value from the application's
// C type into the server form of its target, for the parameter-set builder
// (apiparam.h).
//
// The cell of the C type (rows) and the target's server data type code
// (columns) decides:
//
//   C type      INT  BIN  CHAR VCHR FLT  DEC  OID  TS   DATE MONY LVC  LVB  TIME 13   FILE SER
//   CHAR        lit  hex  cut  cut  lit  lit  cut  dlit dlit 5328 long hexl tlit 5328 asis 5328
//   NUMERIC     5328 ...                 num  ...                                          5328
//   LONG SLONG  i2i  5315 5328 5328 i2f  i2d  5315 5315 5315 5315 5328 5315 5315 5315 5328 5315
//   SHORT SSHORT BIT  s2i  (as LONG, with s2f and s2d)
//   FLOAT DOUBLE f2i 5315 5328 5328 f2f  f2d  5315 5315 5315 5315 5328 5315 5315 5315 5328 5315
//   DATE        5315 5315 dfmt 5328 5315 5315 5315 d2ts d2dy 5315 5328 5315 5315 5315 5315 5315
//   TIME        5315 5315 tfmt 5328 5315 5315 5315 t2ts 5315 5315 5328 5315 t2tm 5315 5315 5315
//   TIMESTAMP   5315 5315 tsfm 5328 5315 5315 5315 ts2t ts2d 5315 5328 5315 tstm 5315 5315 5315
//   TINYINT     file in every column but FILE (5315)
//   BINARY      lit  cut  cut  cut  lit  raw  cut  exct exct 5328 long long exct 5328 5328 5328
//   UTINYINT STINYINT ULONG USHORT: 5328; any other C type: 5317
//
// lit, dlit, tlit go through the literal conversion (apiliteral.h); hex reads
// hexadecimal text; cut copies at most the element size (warning 63 when
// cut); i2i, s2i, f2i, i2f, s2f, f2f, i2d, s2d, f2d, num convert numbers;
// dfmt, tfmt, tsfmt format dates and times by the connection's output
// formats, padded with blanks; d2ts ... ts2time build day numbers, time
// numbers and decimal timestamps; raw and exact copy bytes already in the
// server form.  The long and file cells (long, hexlong, asis, file) are not
// served and answer 5330.
//
// Fixed server forms take the size of their form whatever the element size
// says: INTEGER 2 bytes when the element size is 2, else 4; FLOAT 4 when the
// element size is 4, else 8; DECIMAL 12 (a packed decimal of precision at
// most 17; a larger declared precision is taken as 17).
#pragma once

#include "apidescrec.h"
#include "apihandle.h"
#include "utbase.h"

namespace qv {

// One input value as the builder read it.
struct PrmValue {
    i16 cType;      // concise C type
    i16 srvType;    // server data type code of the target
    i16 described;  // the server's description of the marker or column
    u32 elemSize;   // element size of the binding
    i16 precision;  // handed to the literal and numeric conversions
    i16 scale;
    const void* value;  // the application's value
    i64 len;            // its length in bytes (resolved, not negative)
};

// Precision and scale handed to the conversion of a parameter, by its SQL
// type: NUMERIC to DOUBLE the IPD's precision and scale; DATE and TIME the
// IPD length and precision; TIMESTAMP the decimal timestamp's 17 and 10;
// others the IPD length and scale.
void prmPrecision(const IpdRec& ip, PrmValue* v);

// The bytes the value's slot takes in the parameter set (the first pass of
// the builder).
u32 prmSlotSize(const PrmValue& v);

// Writes the value's server form into slot (prmSlotSize(v) bytes, zero
// filled) and its value code into *code.  Returns 0, a warning (63,
// recorded), or an error (recorded): 5315, 5328, 5317, 5330 by the matrix,
// 6150 for a described FILE with another target, 5002 for a value outside
// its target, the literal conversion's and the date and time codes, 6012,
// 6013, 8032 for hexadecimal text, heap codes.
DrvCode cvtPrmValue(Cmd* cmd, const PrmValue& v, u8* slot, u16* code);

}  // namespace qv
