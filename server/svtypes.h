// svtypes.h - the column types of qvserver and the coercion of SQLite's
// dynamic values to them.
//
// A table column declared with a type of the server's SQL keeps that type: its
// declared type text is read back from SQLite and parsed by svParseTypeName.
// A result column without such a type (an expression, a column declared with
// another type or none) takes its type from its values (svTypeOfValue).  The
// types are fixed when a statement is described, and every value of the result
// is coerced to its column's type when the row is encoded (svEncodeValue):
//
//   type                 code  length  value class and bytes in a row
//   INTEGER, INT         0     4       2: i32
//   SMALLINT             0     2       2: i16
//   SERIAL               15    4       2: i32
//   FLOAT, REAL          4     4       3: float
//   DOUBLE [PRECISION]   4     8       3: double
//   DECIMAL(p,s)         5     2+p/2+1 6: packed decimal, p 1..17 (17, 0 by default)
//   MONEY                9     11      6: packed decimal of precision 17, scale 2
//   CHAR(n)              2     n       1: n bytes, blank-padded (n 1..3990, 1 by default)
//   VARCHAR(n)           3     n       1: at most n bytes
//   BINARY(n)            1     n       4: at most n bytes (1 by default)
//   DATE                 8     4       2: day number (i32)
//   TIME                 12    4       2: time number (i32)
//   TIMESTAMP            7     11      6: decimal timestamp
//   OID                  6     8       4: 8 bytes
//   LONG VARCHAR         10    24      5: long-data descriptor
//   LONG VARBINARY       11    24      5
//   FILE                 14    24      5
//
// DECIMAL also answers to DEC and NUMERIC, CHAR to CHARACTER, VARCHAR to CHAR
// VARYING and CHARACTER VARYING.  A table keeps its DECIMAL and MONEY columns
// under the declared type "DECIMAL TEXT(p,s)" or "MONEY TEXT" (the statement
// translator writes it), their values as exact decimal texts in the collation
// QVDECIMAL (svfunc.h), which compares them with numbers and with each other
// by value.  Integer and floating-point values travel in
// the host's byte order (the reply converters turn them); packed decimals,
// characters and binary bytes are never converted.
//
// Coercion never loses data silently: a value outside its type's range or too
// long for its column answers 5002, a value that cannot be read as the type
// 5003 (or the date and time parser's own code), and a value that had to be
// cut (fraction digits beyond the scale, a fraction of an integer, time
// fractions beyond milliseconds) answers the warning 63 with the cut value.
// Nothing here depends on the process locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utbase.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace qv {

// Server data type codes (13, UNKNOW, is never used for a column).
enum : i16 {
    kSvTypeInteger = 0,
    kSvTypeBinary = 1,
    kSvTypeChar = 2,
    kSvTypeVarchar = 3,
    kSvTypeFloat = 4,
    kSvTypeDecimal = 5,
    kSvTypeOid = 6,
    kSvTypeTimestamp = 7,
    kSvTypeDate = 8,
    kSvTypeMoney = 9,
    kSvTypeLongVarchar = 10,
    kSvTypeLongVarbinary = 11,
    kSvTypeTime = 12,
    kSvTypeFile = 14,
    kSvTypeSerial = 15,
};

inline constexpr i16 kSvMaxCharLen = 3990;    // longest CHAR, VARCHAR and BINARY
inline constexpr i16 kSvLongDescLen = 24;     // bytes of a long-data descriptor in a row
inline constexpr i16 kSvMoneyPrecision = 17;  // MONEY is DECIMAL(17,2)
inline constexpr i16 kSvMoneyScale = 2;

// The default of a SERIAL column in a table's definition (an SQL constant
// expression): it stands for "no value given", which the write triggers
// replace by the next number (svschema.h).  It lies outside SERIAL's range.
inline constexpr const char* kSvSerialUnset = "(-9223372036854775807 - 1)";

// A column or parameter type as the description block gives it.
struct SvType {
    i16 code = kSvTypeVarchar;  // server data type code
    i16 length = 0;             // bytes of a value (the longest, for VARCHAR and BINARY)
    i16 precision = 0;          // digits (numbers, packed values), else 0
    i16 scale = 0;              // fraction digits (packed values), else 0
};

// A value as SQLite holds it.  Text and blob bytes are not owned.
struct SqlValue {
    enum Kind : u8 { kNull, kInteger, kReal, kText, kBlob };
    Kind kind = kNull;          // storage class
    i64 i = 0;                  // kInteger
    double d = 0;               // kReal
    const u8* bytes = nullptr;  // kText and kBlob: the bytes (no terminator needed)
    u32 len = 0;                // their count
};

// A value in the form a table column keeps it (svStoreValue).
struct StoredValue {
    SqlValue::Kind kind = SqlValue::kNull;  // storage class
    i64 i = 0;                              // kInteger
    double d = 0;                           // kReal
    std::string bytes;                      // kText and kBlob
};

// The type a declared type text names (case and blanks as SQLite keeps them),
// with its length, precision and scale.  False when the text is not a type
// of the server's SQL or its sizes are out of range (DECIMAL precision 1..17,
// scale 0..precision; CHAR, VARCHAR and BINARY 1..3990; VARCHAR needs its n).
// DECIMAL, DEC, NUMERIC and MONEY may be followed by the word TEXT (the
// storage form, svStorageTypeName).
bool svParseTypeName(std::string_view decl, SvType* out);

// The first number of a SERIAL column declared decl ("SERIAL(100)": 100;
// "SERIAL": 1).
i64 svSerialStart(std::string_view decl);

// svParseTypeName with the reason of a refusal: 0; 6551 for a text that
// names no type of the server's SQL, sizes the type does not take or a
// VARCHAR without its length; 6529 for a DECIMAL precision outside 1..17;
// 6530 for a scale above the precision; 6528 for a length of 0; 6527 for a
// length above 3990.
DrvCode svCheckTypeName(std::string_view decl, SvType* out);

// The declared type under which SQLite keeps a DECIMAL or MONEY column of
// type t: "DECIMAL TEXT(p,s)" or "MONEY TEXT", which give the column SQLite's
// text affinity, so that its exact decimal texts (svStoreValue) stay as they
// are, and which svParseTypeName reads as the type.
std::string svStorageTypeName(const SvType& t);

// The type of a result column without a declared type, from one of its
// values: an integer of 32 bits INTEGER, a larger one DECIMAL(17,0) below
// 10^17 and DOUBLE beyond; a real DOUBLE; a text VARCHAR(3990); a blob
// BINARY(3990); a NULL VARCHAR(3990).
SvType svTypeOfValue(const SqlValue& v);

// The value class (kValue... of netrec.h) of values of type t.
u8 svValueClass(const SvType& t);

// True for the long types (LONG VARCHAR, LONG VARBINARY, FILE).
bool svIsLong(const SvType& t);

// Appends v coerced to type t to *out and sets *cls to its value class
// (kValueNull for a NULL, with no bytes).  Returns 0; 63 with the cut value
// appended; or 5002, 5003, a date or time code of utdate.h, or 5379 for a long
// type, with nothing appended.
DrvCode svEncodeValue(const SvType& t, const SqlValue& v, std::vector<u8>* out, u8* cls);

// Column col of the current row of st.
SqlValue svColumnValue(sqlite3_stmt* st, int col);

// An argument of an SQL function (its bytes stay SQLite's).
SqlValue svValueOf(sqlite3_value* v);

// v converted to the form a table column of type t keeps, which
// svEncodeValue reads back unchanged:
//
//   INTEGER, SMALLINT, SERIAL  an integer within the type's range
//   FLOAT, DOUBLE              a finite real (FLOAT within the float range)
//   DECIMAL, MONEY             the text of the value with exactly scale
//                              fraction digits ("-12.50", "7")
//   CHAR, VARCHAR              a text of at most length bytes (trailing
//                              blanks beyond it are dropped)
//   BINARY, OID                a blob (OID 8 bytes; an integer gives its
//                              big-endian bytes)
//   DATE                       the text "yyyy-mm-dd"
//   TIME                       the text "hh:mm:ss" or "hh:mm:ss.fff"
//   TIMESTAMP                  the text "yyyy-mm-dd hh:mm:ss[.fff]"
//   LONG VARCHAR, LONG VARBINARY, FILE   the value unchanged
//
// NULL stays NULL.  Returns 0; 63 when digits had to be cut (the cut value is
// in *out); or the code svEncodeValue answers for the value (5002, 5003, a
// date or time code), *out then being NULL.
DrvCode svStoreValue(const SvType& t, const SqlValue& v, StoredValue* out);

// The stored texts of dates, times and timestamps (see svStoreValue), from a
// day number, a time number (fractions below a millisecond are dropped:
// *cut, when not null, tells whether any were) and a decimal timestamp.
// Empty for a value that is not valid.
std::string svDateText(i32 day);
std::string svTimeText(i32 t, bool* cut = nullptr);
std::string svTimestampText(const u8* ts);

// The date and time a text stands for, read as svStoreValue reads DATE,
// TIME and TIMESTAMP values: *day the day number (0 for a time alone), *t the
// time number (0 for a date alone).  Returns 0 or 63 (fraction digits cut),
// 5003 for a value that is no text, or the date or time code of the text.
DrvCode svDateTimeOf(const SqlValue& v, i32* day, i32* t);

// A short readable form of v for messages: a number as its text, a text
// quoted, a blob as X'..', NULL as NULL; at most max bytes (a longer form is
// cut and ends in "...").
std::string svValueText(const SqlValue& v, std::size_t max);

// The parameter value of value code code (the n bytes at p, in host order)
// as an SQL value: integers (codes 0 and 15, 2 or 4 bytes) and floating-point
// numbers (code 4, 4 or 8 bytes) as numbers, characters (2, 3, 10) as text,
// binary bytes and OIDs (1, 6, 11) as blobs, NULL (13) as NULL, packed
// decimals (5, 9) as their exact text (a slot may be longer than its
// decimal: the precision byte tells its length), dates, times and timestamps
// (8, 12, 7) as ISO text ("yyyy-mm-dd", "hh:mm:ss[.fff]",
// "yyyy-mm-dd hh:mm:ss[.fff]").  Texts made here are kept in *hold, which
// *v then points into.  Returns 0; 5003 for a value its code does not allow
// (a length, or a packed value that is not well-formed, another code);
// 5379 for DEFAULT (16), long-data descriptors, file objects and
// server-mode values.
DrvCode svParamValue(u16 code, const u8* p, u32 n, SqlValue* v, std::string* hold);

// Binds v to parameter index (1-based) of st.  Returns 0, or SQLite's bind
// failure as 6104.
DrvCode svBindSqlValue(sqlite3_stmt* st, int index, const SqlValue& v);

// Binds the parameter value of value code code (svParamValue) to parameter
// index of st.  With the type the marker was described with (described not
// null) a value that converts exactly to the form a column of that type keeps
// (svStoreValue answers 0) is bound in that form, so that it compares with
// the column's values as one of them; any other is bound as it came.
// Returns svParamValue's refusals or svBindSqlValue's result.
DrvCode svBindValue(sqlite3_stmt* st, int index, u16 code, const u8* p, u32 n,
                    const SvType* described = nullptr);

}  // namespace qv
