// apiliteral.h - the literal conversion of character parameter values.
//
// A character value bound to a numeric, date, time or timestamp parameter is
// not parsed here by hand: str2type reads it as exactly one SQL literal with
// the lexer (utlex.h) and turns the token into the server form of the target.
// So 12.5, -3e2, '1999-01-02', {d '1999-01-02'} and '10:20:30'T are all
// accepted wherever they mean a value of the target type; the token's kind and
// the target decide the conversion, its rounding and its warnings.
#pragma once

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Converts text[0..len) into the server form of target kind (a server data
// type code: 0 INTEGER, 4 FLOAT, 5 DECIMAL, 7 TIMESTAMP, 8 DATE, 12 TIME)
// at out:
//   INTEGER   i16 when size is 2, else i32
//   FLOAT     float when size is 4, else double
//   DECIMAL   packed decimal of precision, scale (at most 11 bytes)
//   TIMESTAMP decimal timestamp of precision, scale (17, 10: 11 bytes)
//   DATE      day number: i16 when size is 2, else i32
//   TIME      i32 time number
// Trailing and leading blanks are ignored.  The token's format ids are the
// statement's connection's.  Floating and decimal values go to integers
// truncated toward zero.
//
// Returns 0, or the warning 63 (recorded) when a fraction, a time part or
// decimal digits were dropped; otherwise an error, recorded on the statement (origin
// cli/api/apiuty; a lexer error with the lexer's line, details, origin and
// message argument): 5301 (another target kind), 10105 (no memory for a text
// above 128 characters), the lexer's codes (6001..6014, 8050, 8054, 8058),
// 5353 (not exactly one literal: also an empty or blank text), 5002 (the value
// does not fit), 6150 (a literal of a type the target cannot store), 5003 (a
// double-quoted string, identifier, binary literal or operator), and the date
// and time codes of quoted texts (8050, 8052, 8054, 8056, 8058, 6104).  On
// failure out is not written, or partly for DECIMAL and TIMESTAMP targets.
DrvCode str2type(Cmd* cmd, const char* text, i32 len, i16 kind, u32 size, i16 precision, i16 scale,
                 void* out);

}  // namespace qv
