// utfile.h - file-name helpers: extensions, patterns, blank-padded 80-byte
// name fields, existence and directory checks, and the driver code of a failed
// open.  Nothing here opens, creates or removes a file.
#pragma once

#include <cstddef>

#include "utbase.h"

namespace qv {

inline constexpr std::size_t kExtNameSize = 8;     // extension field: 7 characters and terminator
inline constexpr std::size_t kFileNameField = 80;  // blank-padded file name field

// Finds the extension of a terminated file name: the characters after the last
// '.' that stands after every '/'.  Stores in *dotIndex the index of that point,
// or -1 when there is none.  Returns 5355 when the extension has more than 7
// characters (ext is then empty and *hasExt 0; the caller finds the extension
// at name + *dotIndex + 1).  Otherwise returns 0 with the extension copied and
// terminated in ext (empty without a point) and *hasExt 1 when it is not empty.
// Examples: "x.SOURCE" gives "SOURCE"; "dir.d/file" gives no extension.
DrvCode utFileExtName(const char* name, int* hasExt, char ext[kExtNameSize], int* dotIndex);

// 1 when name matches pattern character by character, where '?' in the pattern
// matches any one character; else 0.  Both are terminated texts.
int utFileMatchPat(const char* name, const char* pattern);

// Writes the terminated text into the 80-byte field, blank-padded (cut at 80
// characters), without terminator.
void fnNts2Spc(char field[kFileNameField], const char* text);
// Copies the 80-byte blank-padded field to text without its trailing blanks and
// NULs and terminates it; text holds 81 bytes.
void fnSpc2Nts(char* text, const char field[kFileNameField]);

// The driver code of a failed open for its errno: ENOENT 11213; EACCES and
// EROFS 11210; EEXIST 1201; ENFILE and EMFILE 11212; ENOSPC and EDQUOT 11211;
// any other 11206.
DrvCode filOpenErr(int err);

// 1 unless stat of path fails with ENOENT or ENOTDIR; else 0.
int utFileExist(const char* path);

// Checks the directory path for mode 1 (exists), 2 (readable) or 3 (readable
// and writable).  Returns 0; 859 when it does not exist; 9000 + errno for any
// other failure of stat; 857 when it is not a directory; 860 when it is not
// readable (modes 2 and 3); 858 when it is not writable (mode 3).  On failure,
// when msg is not null, " : " and path are written to msg, cut to msgSize - 1
// characters and terminated.
DrvCode dirRW(const char* path, int mode, char* msg, std::size_t msgSize);

}  // namespace qv
