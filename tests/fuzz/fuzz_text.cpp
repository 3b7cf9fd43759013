// fuzz_text.cpp - the text readers of the runtime library on arbitrary input:
// the literal lexer in every code set, the date, time and timestamp parsers
// in every format, and the decimal text readers.
//
// Input: a selector byte, then the text.  Every reader gets an exactly sized
// heap copy of the text, so that a read past its end is reported.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "utdate.h"
#include "utdec.h"
#include "utlex.h"

namespace {

using qv::i32;

void lex(const char* text, i32 n, int language, int capacity, bool noEscapes, bool cStrings) {
    qv::initDbcsMap(language);
    qv::initLxFunc(language);
    i32 pos = -1;
    for (int tokens = 0; tokens < 4096 && pos < n - 1; tokens++) {
        qv::LxToken tok{};
        tok.noEscapes = noEscapes ? 1 : 0;
        tok.cStrings = cStrings ? 1 : 0;
        for (int i = 0; i < 6; i++) tok.fmtIds[i] = static_cast<qv::i16>(i < 2 ? 11 : 12);
        const i32 before = pos;
        qv::lxScanner(text, &pos, n - 1, capacity, 0, &tok);
        if (tok.error >= 100 || pos <= before) break;
    }
}

void dates(std::string_view text, unsigned selector) {
    int errpos = 0;
    i32 day = 0, t = 0;
    qv::u8 ts[16] = {};
    (void)qv::cdate2idate(static_cast<int>(selector % 12), text, &day, &errpos);
    (void)qv::ctime2itime(static_cast<int>(selector % 13), text, &t, &errpos);
    (void)qv::cts2dec(static_cast<int>(selector % 12), static_cast<int>((selector / 12) % 13), text,
                      ts, &errpos);
}

void decimals(const char* text, int n, unsigned selector) {
    qv::u8 dec[16] = {};
    const int prec = 1 + static_cast<int>(selector % 17);
    const int scale = static_cast<int>((selector / 17) % static_cast<unsigned>(prec + 1));
    if (qv::DecFromAsc(text, n, -1, dec, prec, scale) <= 1) {
        char out[64];
        (void)qv::DecToStr(dec, out, sizeof out, -1);
        double d = 0;
        (void)qv::DecToDouble(dec, &d);
    }
    double v = 0;
    (void)qv::pk2double(text, n, scale, &v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    const unsigned selector = data[0];
    std::vector<char> text(data + 1, data + size);
    const i32 n = static_cast<i32>(text.size());
    if (n == 0) return 0;
    switch (selector % 3) {
        case 0:
            lex(text.data(), n, static_cast<int>((selector / 3) % 4), 1 + (selector % 64),
                (selector & 0x40) != 0, (selector & 0x80) != 0);
            break;
        case 1:
            dates(std::string_view(text.data(), text.size()), selector / 3);
            break;
        default:
            decimals(text.data(), n, selector / 3);
            break;
    }
    return 0;
}
