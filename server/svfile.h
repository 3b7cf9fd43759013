// svfile.h - the wording of the checks on the files that qvserver keeps
// private: the accounts file (svaccount.h) and the log (svlog.h).
#pragma once

#include <sys/types.h>

#include <string>

namespace qv {

// What the group and others may do with a file of the given mode, as a
// phrase ("readable by others and writable by its group"); "" when neither
// may read or write it.
std::string svSharedAccess(mode_t mode);

// "owned by uid N, not by the user running the server (uid M)", with N the
// owner given and M the server's effective uid.
std::string svForeignOwner(uid_t owner);

}  // namespace qv
