// utdefdir.h - the default directory of the client's files.
//
// The default directory is the home directory of the operating-system user
// "tavrune" followed by "/data/".  The message file and the configuration file
// are looked for there after the current directory and the TAVRUNE directory.
#pragma once

#include <cstddef>

#include "utbase.h"

namespace qv {

// Writes the default directory, terminated, into out[0..size).  Returns 0, or
// 8014 (out empty when size > 0) when the user "tavrune" does not exist or the
// directory does not fit in size - 1 characters.
DrvCode utDefDir(char* out, std::size_t size);

// For tests only: from now on utDefDir takes homeOrNull as the home directory
// of "tavrune" instead of asking the system; null stands for "no such user".
// The text is copied.
void utSetDefDirSeam(const char* homeOrNull);

// For tests only: utDefDir asks the system again.
void utClearDefDirSeam();

}  // namespace qv
