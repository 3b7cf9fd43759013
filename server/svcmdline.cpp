// svcmdline.cpp - the command line of qvserver (see svcmdline.h).
#include "svcmdline.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace qv {

// Turns the argument vector into a ServerOptions and answers lookups on the faults it asks for.
// svParseOptions finds each option in the kValued table, whose setters check the value and write
// it straight into the caller's struct; numbers go through svParseU32. The first message that is
// not empty stops the parse, so a failed parse can leave the struct partly filled. Checks that
// span several options wait until the arguments are read, so the order of the options does not
// matter to them. The lookups scan the fault lists from the front and give 0 where nothing
// matches.
const char kSvUsage[] =
    "usage: qvserver --database FILE (--user NAME:PASSWORD | --accounts FILE) [options]\n"
    "\n"
    "Serves the Tavrune protocol on SQLite: one thread and one database connection\n"
    "per session.  SIGTERM or SIGINT ends it.\n"
    "\n"
    "  --listen ADDR[:PORT]     IPv4 address and port to listen on (default\n"
    "                           127.0.0.1:23000; port 0 picks a free one).  Once it\n"
    "                           listens, the first line on standard output is\n"
    "                           \"listening on ADDR:PORT\".\n"
    "  --database FILE          SQLite database file, created when missing (required)\n"
    "  --accounts FILE          accounts, one NAME:PASSWORD a line; empty lines and\n"
    "                           lines starting with '#' are skipped.  The file must\n"
    "                           belong to the user running the server, and neither\n"
    "                           its group nor others may read or write it.\n"
    "  --user NAME:PASSWORD     one account (repeatable).  A command line is visible\n"
    "                           to other local users: use it for tests only.\n"
    "                           In names and passwords \\xNN stands for any byte and\n"
    "                           \\\\ for a backslash; a line splits at its first ':'.\n"
    "  --encryption des|plain   encryption after login (default des)\n"
    "  --server-mode WORD       the second word of the login reply (default 0)\n"
    "  --greeting WORD          send WORD as the greeting instead of 0x03000001; 0\n"
    "                           says that no session can start, and the connection\n"
    "                           is closed\n"
    "  --log FILE               append one line per set-up step and per request:\n"
    "                           client words, the connect record's database, user\n"
    "                           and host, each request code with its header words\n"
    "                           (never a password or a key).  A log of the server's\n"
    "                           user is made mode 0600; another user's log that its\n"
    "                           group or others can read is refused.\n"
    "  --max-sessions N         sessions logged in at once (1 to 100000, default\n"
    "                           100); a login beyond them is refused with status\n"
    "                           962 until a session ends\n"
    "  --swap-byte-order        speak the byte order opposite to this machine's\n"
    "  --help                   print this text\n"
    "\n"
    "Fault injection for tests (loopback --listen address only):\n"
    "  --close-after N          close a connection instead of sending its reply N + 1\n"
    "                           (the login reply is the first)\n"
    "  --inject-status CODE:S   answer every request of code CODE with status S\n"
    "                           (repeatable): 1 to 99 after doing the work, 100 and\n"
    "                           above with an error record instead of it; 20000 and\n"
    "                           above also ends the session\n"
    "  --inject-error CODE:S:N  answer every request of code CODE with the error\n"
    "                           status S (100 and above) and leave N further\n"
    "                           diagnostic records (0 to 65535) that request 17 on\n"
    "                           the same handle answers once (repeatable)\n"
    "  --refuse-option ID:S     answer every set of connection option ID (request\n"
    "                           14) with status S (repeatable): 100 and above with\n"
    "                           an error record, the option unchanged; 1 to 99 as a\n"
    "                           warning after the option is set\n"
    "  --cut-reply CODE:N       send only the first N bytes of the reply to request\n"
    "                           CODE under its true length, then close\n"
    "  --wrong-length CODE:LEN  announce LEN as the length of the reply to request\n"
    "                           CODE, send the reply, then close\n"
    "  --stall CODE             never answer request CODE: send nothing more and\n"
    "                           wait until the client closes the connection (or\n"
    "                           the server stops)\n"
    "\n"
    "Numbers are decimal or hexadecimal after 0x.\n";

// The further list needs no test of its own, because the --inject-error setter that fills it adds
// to statuses too. The numeric fields are compared with >= 0 because 0 is a real value
// (--close-after 0, request code 0) and -1 means unset.
bool FaultOptions::any() const {
    return closeAfter >= 0 || !statuses.empty() || !refusals.empty() || cutCode >= 0 ||
           lengthCode >= 0 || stallCode >= 0;
}

// The first entry for a code wins: after --inject-status 3:5 and then 3:7, code 3 gives 5. The
// result 0 can mean none because the setters turn status 0 away.
i16 FaultOptions::statusFor(u16 code) const {
    for (const Status& s : statuses) {
        if (s.code == code) return s.value;
    }
    return 0;
}

// Searched apart from statuses: after --inject-status 3:5 and --inject-error 3:100:2, statusFor(3)
// gives 5 while furtherFor(3) gives 2. A code given with N = 0 and a code not listed both yield 0.
u16 FaultOptions::furtherFor(u16 code) const {
    for (const Further& f : further) {
        if (f.code == code) return f.count;
    }
    return 0;
}

// The first refusal of an option wins here too, and 0 is free to mean none since --refuse-option
// does not accept status 0.
i16 FaultOptions::refusalFor(u16 option) const {
    for (const Refusal& r : refusals) {
        if (r.option == option) return r.status;
    }
    return 0;
}

bool svParseU32(const std::string& text, u32* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    int base = 10;
    // The size must exceed 2 so that a digit can follow the prefix; a bare "0x" stays decimal and
    // fails at the x. A leading 0 alone does not mean octal: "010" is 10.
    if (text.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        base = 16;
    }
    // Runs after the prefix is dropped, so "0x-5" is refused as well as "-5". Empty text ends
    // here, before its first character is looked at.
    if (p == end || *p == '+' || *p == '-') return false;
    auto [last, ec] = std::from_chars(p, end, *out, base);
    // ec catches values above 0xFFFFFFFF, and the end test catches trailing characters. "12ab"
    // stores 12 in *out and still returns false, so *out counts only after true.
    return ec == std::errc() && last == end;
}

namespace {

// The --max-sessions message and the help text spell this number out, so a change here must be
// made there too.
constexpr u32 kMaxSessionsLimit = 100000;  // the largest --max-sessions

// Splits "A:B" into two numbers; a at most aMax, b at most bMax.
bool parsePair(const std::string& text, u32 aMax, u32 bMax, u32* a, u32* b) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    // Both numbers are parsed before either is compared, since callers pass uninitialised
    // variables. The split is at the first colon, so "1:2:3" fails: "2:3" is not a number.
    return svParseU32(text.substr(0, colon), a) && svParseU32(text.substr(colon + 1), b) &&
           *a <= aMax && *b <= bMax;
}

// Splits "A:B:C" into three numbers, each at most its max.
bool parseTriple(const std::string& text, u32 aMax, u32 bMax, u32 cMax, u32* a, u32* b, u32* c) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    // Takes the first number off and leaves the rest to parsePair: "17:100:5" becomes 17 and then
    // "100:5". A fourth part fails there.
    return svParseU32(text.substr(0, colon), a) && *a <= aMax &&
           parsePair(text.substr(colon + 1), bMax, cMax, b, c);
}

bool parseListen(const std::string& text, ServerOptions* out) {
    std::string addr = text;
    std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        u32 port;
        if (!svParseU32(text.substr(colon + 1), &port) || port > 65535) return false;
        out->listenPort = static_cast<u16>(port);
        addr = text.substr(0, colon);
    }
    in_addr a;
    if (inet_pton(AF_INET, addr.c_str(), &a) != 1) return false;
    out->listenAddr = ntohl(a.s_addr);
    return true;
}

// An option that takes a value: stores it into *out and returns "", or
// returns the message of a bad value.
using Setter = std::string (*)(const std::string& value, ServerOptions* out);

struct ValuedOption {
    const char* name;  // "--name"
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // options only through their second argument.
    Setter set;        // takes its value
};

// One row per option that takes a value; --help and --swap-byte-order are handled in
// svParseOptions itself. A new row also needs its text in kSvUsage.
const ValuedOption kValued[] = {
    {"--listen",
     [](const std::string& v, ServerOptions* o) -> std::string {
         return parseListen(v, o) ? "" : "--listen wants ADDR[:PORT] (an IPv4 address)";
     }},
    {"--database",
     [](const std::string& v, ServerOptions* o) -> std::string {
         o->database = v;
         return v.empty() ? "--database wants a file name" : "";
     }},
    {"--accounts",
     [](const std::string& v, ServerOptions* o) -> std::string {
         o->accountsFile = v;
         return v.empty() ? "--accounts wants a file name" : "";
     }},
    {"--user",
     [](const std::string& v, ServerOptions* o) -> std::string {
         // Kept whole and in order; the text is not split or checked at this point.
         o->users.push_back(v);
         return "";
     }},
    {"--encryption",
     [](const std::string& v, ServerOptions* o) -> std::string {
         if (v != "des" && v != "plain") return "--encryption wants des or plain";
         o->encryption = v == "des" ? 1 : 0;
         return "";
     }},
    {"--server-mode",
     [](const std::string& v, ServerOptions* o) -> std::string {
         return svParseU32(v, &o->serverMode) ? "" : "--server-mode wants a number";
     }},
    {"--greeting",
     [](const std::string& v, ServerOptions* o) -> std::string {
         return svParseU32(v, &o->greeting) ? "" : "--greeting wants a number";
     }},
    {"--log",
     [](const std::string& v, ServerOptions* o) -> std::string {
         o->logFile = v;
         return v.empty() ? "--log wants a file name" : "";
     }},
    {"--max-sessions",
     [](const std::string& v, ServerOptions* o) -> std::string {
         if (!svParseU32(v, &o->maxSessions) || o->maxSessions == 0 ||
             o->maxSessions > kMaxSessionsLimit) {
             return "--max-sessions wants a count of 1 to 100000";
         }
         return "";
     }},
    {"--close-after",
     [](const std::string& v, ServerOptions* o) -> std::string {
         u32 n;
         // The bound keeps the cast to i32 from going negative, which would read as no fault.
         if (!svParseU32(v, &n) || n > 0x7FFFFFFF) return "--close-after wants a count";
         o->faults.closeAfter = static_cast<i32>(n);
         return "";
     }},
    {"--inject-status",
     [](const std::string& v, ServerOptions* o) -> std::string {
         u32 code, status;
         // The maxima make the casts below lossless: 65535 fits u16 and 32767 fits i16.
         if (!parsePair(v, 65535, 32767, &code, &status) || status == 0) {
             return "--inject-status wants CODE:STATUS with a status of 1 to 32767";
         }
         o->faults.statuses.push_back({static_cast<u16>(code), static_cast<i16>(status)});
         return "";
     }},
    {"--inject-error",
     [](const std::string& v, ServerOptions* o) -> std::string {
         u32 code, status, count;
         if (!parseTriple(v, 65535, 32767, 65535, &code, &status, &count) || !isError(status)) {
             return "--inject-error wants CODE:STATUS:N with a status of 100 to 32767 and N of "
                    "0 to 65535";
         }
         // Goes into both lists under the same code: 17:100:5 adds status 100 and a count of 5 for
         // code 17.
         o->faults.statuses.push_back({static_cast<u16>(code), static_cast<i16>(status)});
         o->faults.further.push_back({static_cast<u16>(code), static_cast<u16>(count)});
         return "";
     }},
    {"--refuse-option",
     [](const std::string& v, ServerOptions* o) -> std::string {
         u32 option, status;
         if (!parsePair(v, 65535, 32767, &option, &status) || status == 0) {
             return "--refuse-option wants ID:STATUS with a status of 1 to 32767";
         }
         o->faults.refusals.push_back({static_cast<u16>(option), static_cast<i16>(status)});
         return "";
     }},
    {"--cut-reply",
     [](const std::string& v, ServerOptions* o) -> std::string {
         u32 code, bytes;
         if (!parsePair(v, 65535, 0xFFFFFFFF, &code, &bytes)) return "--cut-reply wants CODE:BYTES";
         // Held as i32 so that every code up to 65535 fits beside the -1 for none. There is one
         // slot, so a repeated --cut-reply replaces the earlier one.
         o->faults.cutCode = static_cast<i32>(code);
         o->faults.cutBytes = bytes;
         return "";
     }},
    {"--wrong-length",
     [](const std::string& v, ServerOptions* o) -> std::string {
         u32 code, length;
         if (!parsePair(v, 65535, 0xFFFFFFFF, &code, &length)) {
             return "--wrong-length wants CODE:LENGTH";
         }
         o->faults.lengthCode = static_cast<i32>(code);
         o->faults.lengthWord = length;
         return "";
     }},
    {"--stall",
     [](const std::string& v, ServerOptions* o) -> std::string {
         u32 code;
         if (!svParseU32(v, &code) || code > 65535) return "--stall wants a request code";
         o->faults.stallCode = static_cast<i32>(code);
         return "";
     }},
};

}  // namespace

std::string svParseOptions(int argc, const char* const* argv, ServerOptions* out) {
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        std::string value;
        bool inlineValue = false;
        std::size_t eq = name.find('=');
        // The split is at the first '=', so "--user=a:b=c" gives the value "a:b=c".
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        if (name == "--help" || name == "--swap-byte-order") {
            if (inlineValue) return "option " + name + " takes no value";
            (name == "--help" ? out->help : out->swap) = true;
            continue;
        }
        const ValuedOption* opt = nullptr;
        for (const ValuedOption& v : kValued) {
            if (name == v.name) opt = &v;
        }
        if (opt == nullptr) return "unknown option " + name;
        // The flag, not an empty value, decides whether the next argument is consumed: "--log="
        // hands "" to its setter, which refuses it.
        if (!inlineValue) {
            if (i + 1 >= argc) return "option " + name + " needs a value";
            // The next argument is taken as it is, even when it starts with "--"; the extra step
            // of i keeps the loop from reading it as an option.
            value = argv[++i];
        }
        std::string err = opt->set(value, out);
        if (!err.empty()) return err;
    }
    // Reached only after the whole loop, so a bad option is still reported when --help is given as
    // well.
    if (out->help) return "";
    if (out->database.empty()) return "--database FILE is required";
    if (out->users.empty() && out->accountsFile.empty()) {
        return "no account: give --user NAME:PASSWORD or --accounts FILE";
    }
    // Tests the final address, so --listen may come before or after the fault options. The whole
    // 127.x.x.x range passes: 0x7F000001 >> 24 is 127.
    if (out->faults.any() && (out->listenAddr >> 24) != 127) {
        return "fault injection needs a loopback --listen address (127.x.x.x)";
    }
    return "";
}

}  // namespace qv
