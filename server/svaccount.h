// svaccount.h - the accounts that may log in to qvserver.
//
// There is no built-in account: every account comes from the command line
// (--user NAME:PASSWORD) or from an accounts file of such lines.  In both, a
// name or password may carry any byte through the escape \xNN (two hex
// digits) and a backslash through \\; a line splits at its first ':', so a
// ':' inside a name is written \x3A.  Every login is checked against these
// accounts, whatever its connect mode.  A name has at most 8 bytes: the
// account owns the tables it creates, and the catalog keeps owners in 8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utbase.h"

namespace qv {

inline constexpr std::size_t kSvMaxAccountName = 8;  // bytes of an account name

class Accounts {
  public:
    // Adds the account of one NAME:PASSWORD text (escapes decoded).  Returns ""
    // or an error message, which never quotes the password.  A name may not be
    // empty, longer than 8 bytes or given twice; a password may be empty.
    std::string add(std::string_view spec);

    // Adds every account of the file at path: one NAME:PASSWORD a line; empty
    // lines and lines starting with '#' are skipped.  The file must be a
    // regular file owned by the user the server runs as (its effective uid)
    // that neither its group nor others may read or write.  Returns "" or an
    // error message (saying which of these fails, or naming the line, never
    // quoting it).
    std::string load(const std::string& path);

    // True when name is an account and password is its password.  The
    // passwords are compared in a time that depends on their lengths only,
    // not on where they differ.
    bool check(std::string_view name, std::string_view password) const;

    // True when name is an account.
    bool has(std::string_view name) const;

    std::size_t size() const { return list_.size(); }

  private:
    struct Account {
        std::string name;      // raw bytes
        std::string password;  // raw bytes
    };
    std::vector<Account> list_;  // in the order given
};

// Decodes text with the escapes \xNN and \\ into *out.  Returns false on any
// other backslash sequence (out then undefined).
bool svUnescape(std::string_view text, std::string* out);

}  // namespace qv
