// utlex.h - the SQL literal lexer and the code-set tables.
//
// lxScanner reads one token of SQL text at a time: numbers (integer, decimal,
// floating point), quoted strings, identifiers, operators and the typed
// literals for dates, times, timestamps and binary values ('1999-01-02'D,
// {d '1999-01-02'}, '0aFF'X and the like).  The literal conversion of
// character parameter values scans a value as one literal and converts the
// token.
//
// The code set is process-wide: the connect passes the server's language code
// (0 single-byte, 1 BIG5, 2 Shift-JIS, 3 GB) to initDbcsMap and initLxFunc,
// which set the lead-byte map, the identifier map and the character reader,
// so the last connection opened decides for all.  Inside a double-byte
// character the trail byte is an identifier character whatever its value: a
// trail byte that equals a quote, a backslash or a blank neither closes a
// string nor ends an identifier.
//
// Characters are classified by the table gbChsy, never by <cctype>, so the
// results do not depend on the process locale.  Nothing is locked.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "utbase.h"

namespace qv {

// Token kinds.  A one-character token has the class of its character (the
// values of gbChsy: 2 ':', 3 ',', 4 '.', 5 '=', 7 '>', 9 '<', 10 '(', 11 '-',
// 13 '!', 14 '%', 15 '+', 16 '?', 17 ')', 18 ';', 19 '/', 20 '*', 31 '[',
// 32 ']', 33 '@', 35 '}'); the kinds below are the others.
inline constexpr i16 kLxEnd = 0;         // end of text (also the class of NUL)
inline constexpr i16 kLxError = 1;       // error (see the token's error)
inline constexpr i16 kLxGe = 6;          // >=
inline constexpr i16 kLxLe = 8;          // <=
inline constexpr i16 kLxNe = 12;         // <> or !=
inline constexpr i16 kLxIdent = 21;      // identifier
inline constexpr i16 kLxBinary = 22;     // binary literal: the bytes
inline constexpr i16 kLxDate = 23;       // date literal: i32 day number
inline constexpr i16 kLxDecimal = 24;    // decimal: u16 scale, sign character, digits
inline constexpr i16 kLxInteger = 25;    // integer: i32
inline constexpr i16 kLxString = 26;     // single-quoted string: the text
inline constexpr i16 kLxDqString = 27;   // double-quoted string: the text
inline constexpr i16 kLxDouble = 28;     // floating-point number: double
inline constexpr i16 kLxTime = 29;       // time literal: i32 time number
inline constexpr i16 kLxTimestamp = 30;  // timestamp literal: 11-byte decimal timestamp
inline constexpr i16 kLxBrace = 34;      // '{' that does not open an escape clause
inline constexpr i16 kLxDbcsIdent = 36;  // identifier that starts with a double-byte character
inline constexpr i16 kLxConcat = 37;     // ||

// Character classes beyond the token kinds.
inline constexpr i16 kLxClassOther =
    1;  // blanks, control characters, '&', '\', '^', '`', '~', 0x7F-0xFF
inline constexpr i16 kLxClassDigit = 25;  // '0' to '9'
inline constexpr i16 kLxClassBar = 37;    // '|'

// Codes of the token's error field.
inline constexpr u16 kLxFractionCut = 63;      // warning: fraction digits cut, token valid
inline constexpr u16 kLxTooLong = 6001;        // value longer than the capacity
inline constexpr u16 kLxSyntax = 6002;         // syntax error near the quoted text
inline constexpr u16 kLxIntTooSmall = 6003;    // integer below -2147483648
inline constexpr u16 kLxIntTooLarge = 6004;    // integer above 2147483647
inline constexpr u16 kLxNoQuote = 6005;        // missing closing single quote
inline constexpr u16 kLxNoDoubleQuote = 6006;  // missing closing double quote
inline constexpr u16 kLxTooManyDigits = 6007;  // more than 17 integer digits
inline constexpr u16 kLxUnderflow = 6008;      // floating-point underflow
inline constexpr u16 kLxOverflow = 6010;       // floating-point overflow
inline constexpr u16 kLxBadHexDigit = 6011;    // bad hexadecimal digit
inline constexpr u16 kLxNoHexDigits = 6012;    // empty hexadecimal literal
inline constexpr u16 kLxOddHexDigits = 6013;   // odd number of hexadecimal digits
inline constexpr u16 kLxNoBrace = 6014;        // '}' missing after an escape clause
inline constexpr u16 kLxBadDate = 8050;        // bad date literal
inline constexpr u16 kLxBadTime = 8054;        // bad time literal
inline constexpr u16 kLxBadTimestamp = 8058;   // bad timestamp literal

inline constexpr int kLxValueSize = 128;                   // value area of a plain token
inline constexpr int kLxMsgArgSize = 80;                   // message argument
inline constexpr int kLxMaxDigits = 17;                    // digits of a decimal
inline constexpr const char* kLxOrigin = "ut/src/lxscan";  // origin path of lexer errors

// The caller's token record.  Fields marked input are read by lxScanner; the
// others are set by it (the error fields only on an error).
struct LxToken {
    i16 kind;                    // token kind
    i32 start;                   // index of the token's first character
    i32 end;                     // index of its last character; the error position for an error
    i32 length;                  // bytes of the value
    u8 noEscapes;                // input: 1 = '{' never opens an escape clause
    u8 isSigned;                 // 1 when the number had an explicit '+' or '-'
    u16 error;                   // 0, the warning 63, or an error code
    u8 cStrings;                 // input: 1 = a double-quoted string ends at a quote not after '\'
    i32 line;                    // identifies where the error was detected
    i32 details[3];              // three error details (0)
    const char* origin;          // kLxOrigin for errors
    char msgArg[kLxMsgArgSize];  // text appended to the catalogue message, terminated
    i16 fmtIds[6];  // input: date in, date out, time in, time out, two connection words
    alignas(8) u8 value[kLxValueSize];  // the value (see the kinds); may run on past the record
};

// The lexer's state inside one scan.
struct LxState {
    i32 pos;         // index of the current character; -1 before the first
    u8 cur;          // current character (0xFF past the end)
    u8 next;         // next character (0xFF past the end)
    i16 curClass;    // class of the current character (0 past the end)
    i16 nextClass;   // class of the next character, predicted the same way
    i32 last;        // index of the last character
    i32 capacity;    // value capacity for strings and identifiers
    u8 inDbcs;       // 1 while the current character is a lead byte
    const u8* text;  // the text
};

using LxReader = void (*)(LxState*);
// An identifier shortener: name of length bytes, maximum length, out new length,
// flag (no effect).  Returns 1 when the name was shortened in place, else 0.
using LxIdShortener = int (*)(char* name, i32 length, i32 maximum, i32* outLength, int flag);

// Class of each byte: the class table above, 21 for '#', '$', 'A'-'Z', '_',
// 'a'-'z', 25 for the digits, 26 the single and 27 the double quote.
extern const std::array<u16, 256> gbChsy;
// A process-wide choice that a connect makes while other threads read it: a
// value of T (a pointer) stored and read whole, so a reader sees either the
// old or the new choice, never a mix.  It reads like the value it holds.
template <typename T>
class LxSelected {
  public:
    constexpr explicit LxSelected(T v) : v_(v) {}
    LxSelected(const LxSelected&) = delete;
    LxSelected& operator=(const LxSelected&) = delete;
    operator T() const { return v_.load(std::memory_order_acquire); }
    LxSelected& operator=(T v) {
        v_.store(v, std::memory_order_release);
        return *this;
    }

  private:
    std::atomic<T> v_;
};

// A byte table of the code set in use, chosen whole from constant tables.
class LxByteMap : public LxSelected<const std::array<u8, 256>*> {
  public:
    using LxSelected::LxSelected;
    using LxSelected::operator=;
    u8 operator[](std::size_t c) const {
        return (*static_cast<const std::array<u8, 256>*>(*this))[c];
    }
};

// 1 for a lead byte of a double-byte character of the code set in use; all 0
// at start.
extern LxByteMap gbDbcsHi;
// 1 for a single byte that is an identifier character: '0'-'9', 'A'-'Z', '_',
// 'a'-'z', and 0xA1-0xDF (half-width katakana) under Shift-JIS.
extern LxByteMap gbSbcsId;

// The character reader in use (nextch at start) and the readers by language
// code: nextch, nextchBIG5, nextchJIS, nextchBIG5.
extern LxSelected<LxReader> lxNextCh;
extern const LxReader lxNextChFuncAry[4];
// The identifier shortener selected by the language code (chkEngId at start,
// stored and never called) and the shorteners by language code: chkEngId,
// chkBIG5Id, chkBIG5Id, chkBIG5Id.
extern LxSelected<LxIdShortener> lxChkIdStr;
extern const LxIdShortener lxChkIdentFuncAry[4];
// Shortening rules {mode, head, middle, tail, '#' count, maximum}.
extern const i16 gbIdRule[2][6];

// Sets the lead-byte map for a language code: 0 none; 1 (BIG5) 0x81-0xFE;
// 2 (Shift-JIS) 0x81-0x9F and 0xE0-0xFC; 3 (GB) 0xA1-0xFE; any other code
// leaves the map.  Whatever the code, the identifier flags of 0xA1-0xDF are set
// for code 2 and cleared otherwise.
void initDbcsMap(int languageCode);
// Selects the character reader and the identifier shortener of a language
// code 0 to 3; another code changes neither.
void initLxFunc(int languageCode);

// Character readers: advance one byte while the position is before the last
// index and load the current and next characters with their classes; past the
// end the character is 0xFF of class 0 and the position is last + 1.
// nextchBIG5 (BIG5 and GB) makes a class-1 lead byte of gbDbcsHi class 36 and
// the byte after it class 21; nextchJIS does the same and also makes a class-1
// byte of gbSbcsId (half-width katakana) class 21.
void nextch(LxState* s);
void nextchBIG5(LxState* s);
void nextchJIS(LxState* s);
// Advances once, then over blanks, tabs, line feeds and carriage returns.
void skipBlank(LxState* s);

// Scans the next token of text after *position (-1 before the first token) up
// to the index last, and leaves *position at the token's last character.
// capacity is the number of value bytes that a string or identifier may use:
// a longer one fails with 6001; one of exactly capacity bytes fills them and
// is not terminated (its length tells), a shorter one is terminated.  Numbers
// and typed literals use at most 21 bytes of the value area, which holds at
// least kLxValueSize bytes: a caller with a larger capacity allocates the
// record with that many more bytes after it.  unused is passed as 0.  Date
// and time literals are read with the token's date and time input format ids
// (fmtIds[0] and fmtIds[2]); one whose fraction digits beyond three were cut
// is valid with the warning 63, as is a decimal whose fraction had to be cut
// to 17 digits.  Every failure is reported in the token: kind 1
// (the byte value for a stray character or a lone '|'), error, end at the
// error position, line, origin and message argument.
void lxScanner(const char* text, i32* position, i32 last, i32 capacity, int unused, LxToken* tok);

// 1 when name[0..length) is a plain identifier: a first character of class 21
// or a double-byte character, then characters of classes 21 and 25 and
// double-byte characters (a lone lead byte at the end is dropped).  When out is
// not null it receives the name with every quote character doubled, enclosed
// in quote characters when it is not plain or quote is the single quote, and
// terminated; out holds 2 * length + 3 bytes.  *outLength gets the length of
// that copy and *doubled the number of quotes doubled (either may be null).
int lxValidIdStr(const char* name, i32 length, char* out, i32* outLength, i32* doubled, char quote);
// lxValidIdStr with the double quote.
int lxValidId(const char* name, i32 length, char* out, i32* outLength, i32* doubled);
// lxValidIdStr of the terminated name with quote; out as there.
int utGenIdStr(const char* name, char quote, char* out);
// Stores the length of text[0..length) without its trailing blanks in *out.
void lxRightTrim(const char* text, i32 length, u16* out);
// Copies n bytes (the areas may overlap).
void junk_pk(void* target, const void* source, std::size_t n);

// Shortens a name longer than maximum by the gbIdRule row for that maximum:
// modes 1 and 2 first drop what stands before the first '_', mode 3 keeps the
// first character of each '_'-separated part; a name still too long becomes
// head characters, '#', middle characters from its centre, '#' and tail
// characters.  Without a rule for maximum the name is left.
int chkEngId(char* name, i32 length, i32 maximum, i32* outLength, int flag);
// chkEngId for names without double-byte characters, else chkBIG5IdStr.
int chkBIG5Id(char* name, i32 length, i32 maximum, i32* outLength, int flag);
// Cuts a name to at most maximum bytes without splitting a double-byte
// character.
int chkBIG5IdStr(char* name, i32 length, i32 maximum, i32* outLength, int flag);

}  // namespace qv
