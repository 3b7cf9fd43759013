// svcmdline.h - the command line of qvserver.
//
// svParseOptions reads the options into a ServerOptions and checks them
// against each other; kSvUsage is the --help text, which lists every option.
// Fault injection (the --close-after, --inject-status, --inject-error,
// --refuse-option, --cut-reply, --wrong-length and --stall options) makes
// the server misbehave on purpose for tests of the client, and is accepted
// only with a loopback --listen address.
#pragma once

#include <string>
#include <vector>

#include "utbase.h"

namespace qv {

inline constexpr u32 kGreeting = 0x03000001;  // version 0x300 in the high half, 1 in the low
inline constexpr u16 kDefaultPort = 23000;    // the client's default server port

// How the server misbehaves on purpose.
struct FaultOptions {
    struct Status {
        u16 code;   // request code
        i16 value;  // reply status, 1 and above
    };
    struct Further {
        u16 code;   // request code whose error replies leave further records
        u16 count;  // records left after each of them
    };
    struct Refusal {
        u16 option;  // connection option whose sets are refused
        i16 status;  // reply status: 100 and above refuses, 1 to 99 warns
    };
    i32 closeAfter = -1;  // replies a connection gets before it is closed instead; -1 never
    std::vector<Status> statuses;   // requests answered with a given status
    std::vector<Further> further;   // further diagnostic records after error replies
    std::vector<Refusal> refusals;  // connection option sets answered with a status
    i32 cutCode = -1;               // request code whose reply is cut short; -1 none
    u32 cutBytes = 0;               // payload bytes of that reply that are sent
    i32 lengthCode = -1;            // request code whose reply announces a wrong length; -1 none
    u32 lengthWord = 0;             // the length it announces
    i32 stallCode = -1;             // request code never answered; -1 none

    // True when any fault is asked for.
    bool any() const;
    // The status injected for request code, or 0 for none.
    i16 statusFor(u16 code) const;
    // The further records left after an error reply to request code, or 0.
    u16 furtherFor(u16 code) const;
    // The status that answers a set of connection option id, or 0 for none.
    i16 refusalFor(u16 option) const;
};

struct ServerOptions {
    u32 listenAddr = 0x7F000001;     // IPv4 address to listen on, host order (127.0.0.1)
    u16 listenPort = kDefaultPort;   // 0: a free port
    std::string database;            // SQLite database file
    std::string accountsFile;        // accounts file; empty for none
    std::vector<std::string> users;  // NAME:PASSWORD of each --user, in order
    i32 encryption = 1;              // encryption mode after login: 1 DES, 0 plain
    u32 serverMode = 0;              // second login word
    u32 greeting = kGreeting;        // the greeting word sent, in the server's byte order
    std::string logFile;             // log file; empty for none
    u32 maxSessions = 100;           // logins beyond this many live sessions are refused
    bool swap = false;               // speak the byte order opposite to the host's
    FaultOptions faults;             // misbehaviour for tests
    bool help = false;               // --help: print kSvUsage and stop
};

// Reads argv[1] to argv[argc - 1] into *out (which should hold the defaults).
// Options take their value as the next argument or after '='.  Returns "" or a
// message naming the first fault.  With --help the other checks are skipped.
std::string svParseOptions(int argc, const char* const* argv, ServerOptions* out);

// Reads a u32 written in decimal or, after "0x", in hexadecimal; the whole text
// must be the number.  Returns false when it is not.
bool svParseU32(const std::string& text, u32* out);

// The text of --help.
extern const char kSvUsage[];

}  // namespace qv
