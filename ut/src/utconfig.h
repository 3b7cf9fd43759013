// utconfig.h - the configuration file reader.
//
// The client is configured by one text file, "qvconfig.ini", made of sections:
// one per data source (named after the full data source name) and the trace
// section "_QVTRACE_".  A caller opens the section it wants (proc_file_open),
// reads typed keyword values from it (proc_get_para) and closes it again
// (proc_file_close).  Nothing is cached between uses and the file is never
// written.
//
// File layout, as read here:
//   [NAME]              a section header; the name ends at the first ']' or
//                       blank and is compared without regard to case of a-z
//   KEYWORD = value     an entry; the keyword is compared without regard to
//                       case; the first entry of a keyword wins
//   ; text              a comment (so is anything after ';' on an entry line)
// A line holds at most 255 bytes that are looked at; the rest of a longer line
// is skipped, and a value that runs into the skipped part is refused (8003).
//
// Errors are driver codes; a reader that is given an 80-byte message argument
// buffer writes the offending item there (padMsgStr).
#pragma once

#include <cstdio>
#include <ctime>

#include "utbase.h"

namespace qv {

inline constexpr int kCfgPathSize = 80;   // path, section name and file name fields
inline constexpr int kCfgLineSize = 256;  // line buffer: 255 bytes and a terminator
inline constexpr int kCfgMsgSize = 80;    // message argument buffer: 79 characters and a NUL
inline constexpr int kCfgMaxItems = 8;    // items of a host list or a multi-string
inline constexpr int kCfgKeyWords = 99;   // rows of gbKeyWord

// Codes of the reader.

// Value type codes of proc_get_para.
enum : u16 {
    kCfgWord = 0x1000,        // the next word; text of at most n bytes
    kCfgRestOfLine = 0xC800,  // the rest of the line; text of at most n bytes
    kCfgInt = 0x2000,         // decimal integer stored as u8, u16 or u32 (n = 1, 2, 4)
    kCfgIntAlt = 0xA000,      // the same as kCfgInt
    kCfgFileNum = 0x9000,     // file name and number: CfgFileNum
    kCfgHosts = 0x9100,       // host list: up to 8 CfgHost
    kCfgTime = 0xB000,        // point in time: CfgTimeVal
    kCfgInterval = 0xC400,    // interval: u32 seconds
    kCfgDbFile = 0xC000,      // database file name, made absolute
    kCfgBlobFile = 0xC100,    // blob file name, made absolute
    kCfgTmpFile = 0xC200,     // temporary file name, made absolute
    kCfgMulti = 0xD100,       // multi-string: CfgMulti
};

// An open configuration section.  Owned by the caller (usually on its stack);
// proc_file_open clears it whole.
struct CfgCtx {
    char path[kCfgPathSize];      // path of the file in use
    char section[kCfgPathSize];   // the wanted section name, upper-cased
    char tried[3][kCfgPathSize];  // each candidate's path when it opened, else empty
    std::FILE* fp;                // the open file; null when no candidate held the section
    long section_offset;          // offset of the line after the section header
};

// Destination of kCfgFileNum.
struct CfgFileNum {
    char path[kCfgPathSize];  // the file name, absolute unless it was given with a '/'
    i32 number;               // the number that follows it (8006 outside i32)
};

// One item of a kCfgHosts destination.
struct CfgHost {
    char host[kCfgPathSize];  // host name or address
    i32 port;                 // port; 23001 when the item names none (8006 outside i32)
};

// Destination of kCfgMulti.
struct CfgMulti {
    i32 count;                    // items stored
    char (*items)[kCfgPathSize];  // the caller's 8 item buffers
};

// Destination of kCfgTime.
struct CfgTimeVal {
    u32 seconds;  // seconds since 1970-01-01 00:00 UTC (low 32 bits)
    u32 zero;     // always 0
};

// One row of the built-in defaults.
struct CfgKeyWord {
    char name[10];  // keyword, NUL-padded
    u8 hasDefault;  // 1 when def applies
    i32 def;        // the default of an absent numeric keyword
};

// The built-in defaults, in lookup order.
extern const CfgKeyWord gbKeyWord[kCfgKeyWords];

// Finds and opens the file that holds a section.  file: the file name, or
// null for "qvconfig.ini"; section: the section name (upper-cased here); mode:
// the fopen mode ("r").  The candidates are, in order: the file name relative
// to the current directory, the directory named by the environment variable
// TAVRUNE, and the default directory (utDefDir).  A candidate whose path would
// not fit in 79 characters is skipped, never cut.  0 when found (ctx holds the
// open file and the section offset); 8007 when no candidate holds the section,
// and also for a section or file name of more than 79 characters (ctx->fp is
// then null and the context stays usable: every keyword reads as absent).
DrvCode proc_file_open(CfgCtx* ctx, const char* file, const char* section, const char* mode);

// Tries candidate i (0..2) whose path is in ctx->path: opens it with mode,
// records the path in ctx->tried[i] and searches the section.  0 when the
// section is there (the file stays open), 8007 otherwise (nothing left open).
DrvCode find_section(CfgCtx* ctx, const char* mode, int i);

// Offset of the line after the header of ctx->section in ctx->fp, or -1.
long proc_sec_search(CfgCtx* ctx);

// Reads one keyword of the open section into dest, by value type (above).
// msg: the message argument buffer (80 bytes) or null.  keyword: up to its
// first blank, upper-cased unless the type is kCfgFileNum.  n: the width 1, 2
// or 4 of the integer kinds; otherwise the size of the destination text with
// its terminator, 0 meaning no limit (a text destination then needs
// kCfgLineSize bytes; file names never take more than 80).  With no open file
// every keyword is absent.  dest is written only on success.  Codes:
//   8001 value type not served;
//   8002 absent (integers and intervals first take their gbKeyWord default,
//        the first row whose name begins with the keyword; some kinds derive
//        a default from the section name); also an empty DB_DBDIR;
//   8003 too long: n characters or more, a file name that is 80 or more once
//        absolute, or a value that runs into the skipped rest of a line of
//        more than 255 bytes;
//   8004 integer width not 1, 2 or 4;
//   8005 keyword of more than 79 characters, or its entry has no "=";
//   8006 not an integer: the leading-digits value is 0 but the text is not
//        "0", or the number lies outside -2147483648..2147483647 (it is then
//        refused rather than wrapped); a value in range is stored as its low
//        8, 16 or 32 bits;
//   8064 unmatched double quote;
//   and the codes of utFullName for file names.
DrvCode proc_get_para(CfgCtx* ctx, char* msg, const char* keyword, void* dest, u16 type, u32 n);

// Reads the integer keyword of the open section into dest (n: 1, 2 or 4
// bytes) as proc_get_para does with kCfgInt; when that fails, dest receives
// the keyword's gbKeyWord default instead (0 for a keyword without one), so
// that a malformed value counts as an absent one.  Returns proc_get_para's
// code.
DrvCode cfgGetInt(CfgCtx* ctx, char* msg, const char* keyword, void* dest, u32 n);

// The gbKeyWord default of the integer keyword (as an absent keyword reads
// with kCfgInt); 0 for a keyword without one.
i32 cfgDefault(const char* keyword);

// Closes the file when one is open.  0, or 8010 when fclose fails.
DrvCode proc_file_close(CfgCtx* ctx);

// Makes a relative file name absolute: the section's DB_DBDIR (or, when it is
// absent or empty, the current directory), a '/' unless it ends with one, and
// the name.  out: 80 bytes.  The file position of ctx is kept.  0; 8003 when the
// result would not fit in 79 characters (msg: "full path of filename exceed max
// length: " and the name); another code of reading DB_DBDIR.  When the current
// directory cannot be had the name is copied unchanged.
DrvCode utFullName(CfgCtx* ctx, char* msg, const char* name, char* out);

// Sets the date and time format ids of a connection from the DB_DAIFM,
// DB_DAOFM, DB_TMIFM and DB_TMOFM entries of the data source's section.  A value
// may be written bare or in single quotes; a value that names no format leaves
// its id unchanged.  Returns the code of proc_file_close.
struct CfgFmtIds {
    u16* dateIn;   // date input format id
    u16* dateOut;  // date output format id
    u16* timeIn;   // time input format id
    u16* timeOut;  // time output format id
};
DrvCode cliReadConfig(const CfgFmtIds& ids, const char* dsn);

// The same from the open section ctx, which stays open.  Always 0.
DrvCode cliReadConfig(const CfgFmtIds& ids, CfgCtx* ctx);

// Formats with printf rules into an 80-byte message argument buffer, cut to 79
// characters.  A null buffer: nothing happens.
void padMsgStr(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Tokenizers over a line cursor, which they advance.  The output needs room
// for the rest of the text; kCfgLineSize bytes do for a line of the reader.
//
// getword: skips blanks, commas and tabs; then reads a word in double quotes
// (8064 when the line ends before the closing quote), one of '=', '[', ']', or
// a bare word up to a blank, comma, tab, '=', '[', ']', '"', ';', line end or
// the end of the text (an empty word there).  0 or 8064.
DrvCode getword(const char** cur, char* word);
// getrightvalue: the rest of the line up to a line end or ';', without leading
// blanks and tabs and without trailing blanks.
void getrightvalue(const char** cur, char* out);
// inputtime: one word and up to two further non-empty words, joined by single
// blanks as long as the result stays below kCfgLineSize bytes.  The code of
// getword.
DrvCode inputtime(const char** cur, char* out);

// Parses "year/month/day hour:minute:second" (or from the hour on, when the
// first separator is ':') into seconds since 1970 (utTimegm, low 32 bits, so
// an invalid date gives 0xFFFFFFFF).  Year 0 means 1970, a year of 1 to 1899
// counts from 1900, a later one is taken as written; month 0 means January,
// day 0 the 1st.  A '/' after a ':' gives 0 seconds.  Fields of more than
// 2147483647 count as 2147483647.  flag has no effect.  Always 0.
DrvCode proc_str_to_time(CfgTimeVal* out, const char* text, int flag);

// Parses "days-hours:minutes:seconds" (or from the hours on, when the first
// separator is ':') into seconds, modulo 2^32.  A '-' after a ':' gives 0.
// Fields of more than 2147483647 count as 2147483647.  Always 0.
DrvCode proc_str_to_intervl(u32* out, const char* text);

// Seconds since 1970-01-01 00:00 UTC of a broken-down UTC time, by the
// reader's own rule (not the C library's timegm): tm_year counts from 1900, a
// negative tm_year taken as positive; -1 for a year before 1970, a month
// outside 1..12 (tm_mon + 1) or a day outside the month (Gregorian leap
// years).  Hours, minutes and seconds are added as given.
i64 utTimegm(const std::tm* t);

}  // namespace qv
