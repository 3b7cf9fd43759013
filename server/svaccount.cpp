// svaccount.cpp - the accounts of qvserver (see svaccount.h).
#include "svaccount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "svfile.h"
#include "utstr.h"

namespace qv {
namespace {

// Returns -1 for anything but a hex digit, which lets svUnescape test both digits before it
// combines them.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares a and b in time that depends only on their lengths.
bool sameBytes(std::string_view a, std::string_view b) {
    // A length mismatch sets a bit that the loop can only add to, so "abc" against "abcd" stays
    // unequal although the shared prefix matches.
    unsigned diff = a.size() == b.size() ? 0 : 1;
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Wipes the bytes of s before it goes.
void wipe(std::string* s) {
    // The overwrite must come before clear(), while size() still covers the bytes.
    if (!s->empty()) utWipe(s->data(), s->size());
    s->clear();
}

}  // namespace

// On false, out keeps what was decoded before the bad escape, which is why add wipes the password
// on that path too.
bool svUnescape(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c != '\\') {
            out->push_back(c);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out->push_back('\\');
            i++;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
                   hexDigit(text[i + 3]) >= 0) {
            // For \x3a this gives 3 * 16 + 10 = 58, a colon. The i += 3 and the loop's own i++
            // together step over the four characters.
            out->push_back(static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

std::string Accounts::add(std::string_view spec) {
    // The split comes before unescaping and at the first colon: "a:b:c" is name "a" with password
    // "b:c", and a colon inside a name must be written \x3a.
    std::size_t colon = spec.find(':');
    if (colon == std::string_view::npos) return "an account must read NAME:PASSWORD";
    Account a;
    if (!svUnescape(spec.substr(0, colon), &a.name)) return "bad escape in an account name";
    if (!svUnescape(spec.substr(colon + 1), &a.password)) {
        wipe(&a.password);
        return "bad escape in the password of account " + a.name;
    }
    if (a.name.empty()) {
        wipe(&a.password);
        return "an account name is empty";
    }
    // The limit applies to the decoded name, so \x41 counts as one byte.
    if (a.name.size() > kSvMaxAccountName) {
        wipe(&a.password);
        return "account " + a.name + " has a name longer than " +
               std::to_string(kSvMaxAccountName) + " bytes (the owner names of the catalog)";
    }
    // Keeps decoded names unique, so check can stop at the first match.
    if (has(a.name)) {
        wipe(&a.password);
        return "account " + a.name + " is given twice";
    }
    list_.push_back(std::move(a));
    return "";
}

std::string Accounts::load(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open accounts file " + path + ": " + std::strerror(errno);
    struct stat st;
    std::string err;
    // Inspecting the open descriptor, not the path, ties these tests to the very file that is
    // read, even if the path is replaced meanwhile. Any failure sets err, which skips both reading
    // and parsing.
    if (fstat(fd, &st) != 0) {
        err = "cannot read accounts file " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        err = "accounts file " + path + " is not a regular file";
    } else if (st.st_uid != geteuid()) {
        err = "accounts file " + path + " is " + svForeignOwner(st.st_uid);
    } else if (const std::string shared = svSharedAccess(st.st_mode); !shared.empty()) {
        err = "accounts file " + path + " is " + shared + "; make it private (chmod 600 " + path +
              ")";
    }
    std::string text;
    char chunk[4096];
    while (err.empty()) {
        ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            err = "cannot read accounts file " + path + ": " + std::strerror(errno);
            break;
        }
        text.append(chunk, static_cast<std::size_t>(r));
    }
    utWipe(chunk, sizeof chunk);
    ::close(fd);

    std::size_t lineNo = 0;
    // Without a final newline, end becomes text.size() and at passes it, which ends the loop after
    // the last line.
    for (std::size_t at = 0; err.empty() && at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Counted before blank and # lines are skipped, so error messages give the true line
        // number.
        lineNo++;
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::string e = add(line);
        // The first bad line stops the load, but accounts added from earlier lines stay in list_.
        if (!e.empty()) err = path + " line " + std::to_string(lineNo) + ": " + e;
    }
    wipe(&text);
    return err;
}

bool Accounts::check(std::string_view name, std::string_view password) const {
    for (const Account& a : list_) {
        if (a.name == name) return sameBytes(password, a.password);
    }
    return false;
}

bool Accounts::has(std::string_view name) const {
    for (const Account& a : list_) {
        if (a.name == name) return true;
    }
    return false;
}

}  // namespace qv
