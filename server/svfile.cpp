// svfile.cpp - the wording of the checks on qvserver's private files (see
// svfile.h).
#include "svfile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qv {

std::string svSharedAccess(mode_t mode) {
    struct Class {
        mode_t read, write;  // its permission bits
        const char* who;     // how the phrase names it
    };
    static const Class kClasses[] = {{S_IROTH, S_IWOTH, "others"}, {S_IRGRP, S_IWGRP, "its group"}};
    std::string s;
    for (const Class& c : kClasses) {
        const bool r = (mode & c.read) != 0;
        const bool w = (mode & c.write) != 0;
        if (!r && !w) continue;
        if (!s.empty()) s += " and ";
        s += r && w ? "readable and writable" : r ? "readable" : "writable";
        s += std::string(" by ") + c.who;
    }
    return s;
}

std::string svForeignOwner(uid_t owner) {
    return "owned by uid " + std::to_string(owner) + ", not by the user running the server (uid " +
           std::to_string(geteuid()) + ")";
}

}  // namespace qv
