// Codecs of the fetch path: packed decimal to text and to double, day number
// to date text, decimal timestamp to the ODBC timestamp structure, each
// beside the C library doing the same job on the same values; the session
// cipher, block by block and over whole messages, beside libcrypto's single
// DES in electronic-codebook mode.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <benchmark/benchmark.h>
#include <sqltypes.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "netdes.h"
#include "utdate.h"
#include "utdec.h"

using namespace qv;

namespace {

constexpr size_t kValues = 4096;  // a working set that stays in the cache
static_assert((kValues & (kValues - 1)) == 0, "the index wraps by a mask");

constexpr i32 kUnixEpochDay = 719165;  // day number of 1970-01-01

using Decimal = std::array<u8, kDecBufSize>;

// Runs convert on each value in turn, one per iteration.
template <typename T, typename F>
void Cycle(benchmark::State& state, const std::vector<T>& values, F&& convert) {
    size_t i = 0;
    for (auto _ : state) {
        convert(values[i]);
        i = (i + 1) & (kValues - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// Decimals of the shapes a result set carries (money, measures, keys), with
// the same values as doubles and as text.
struct DecimalValue {
    Decimal dec;
    int scale;
    double asDouble;
    std::string text;
};

const std::vector<DecimalValue>& Decimals() {
    static const std::vector<DecimalValue> set = [] {
        std::vector<DecimalValue> v;
        std::mt19937_64 rng(2024);
        const int shapes[][2] = {{10, 2}, {12, 4}, {17, 5}, {9, 0}, {15, 8}};
        for (size_t i = 0; i < kValues; ++i) {
            const int p = shapes[i % 5][0], s = shapes[i % 5][1];
            const int nd = 1 + int(rng() % u64(p));
            std::string digits = (rng() & 3) == 0 ? "-" : "";
            for (int k = 0; k < nd; ++k) digits += char('0' + rng() % 10);
            DecimalValue x{};
            DecFromAsc(digits.data(), int(digits.size()), s, x.dec.data(), p, s);
            char buf[40];
            DecToStr(x.dec.data(), buf, sizeof buf, -1);
            x.scale = s;
            x.text = buf;
            x.asDouble = std::strtod(buf, nullptr);
            v.push_back(x);
        }
        return v;
    }();
    return set;
}

// Day numbers of 1900..2299.
const std::vector<i32>& DayNumbers() {
    static const std::vector<i32> days = [] {
        std::mt19937 rng(7);
        std::vector<i32> v;
        for (size_t i = 0; i < kValues; ++i) v.push_back(i32(693596 + rng() % 146097));
        return v;
    }();
    return days;
}

struct Ymd {
    int y, m, d;
};

const std::vector<Ymd>& DateFields() {
    static const std::vector<Ymd> fields = [] {
        std::vector<Ymd> v;
        for (i32 n : DayNumbers()) {
            u16 y, m, d;
            i2date(n, &y, &m, &d, nullptr);
            v.push_back({y, m, d});
        }
        return v;
    }();
    return fields;
}

void BM_DecToStr(benchmark::State& state) {
    char buf[40];
    Cycle(state, Decimals(), [&](const DecimalValue& x) {
        DecToStr(x.dec.data(), buf, sizeof buf, -1);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_DecToStr);

void BM_Baseline_SnprintfDouble(benchmark::State& state) {
    char buf[40];
    Cycle(state, Decimals(), [&](const DecimalValue& x) {
        std::snprintf(buf, sizeof buf, "%.*f", x.scale, x.asDouble);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_Baseline_SnprintfDouble);

void BM_DecToDouble(benchmark::State& state) {
    Cycle(state, Decimals(), [](const DecimalValue& x) {
        double v;
        DecToDouble(x.dec.data(), &v);
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(BM_DecToDouble);

void BM_Baseline_Strtod(benchmark::State& state) {
    Cycle(state, Decimals(), [](const DecimalValue& x) {
        double v = std::strtod(x.text.c_str(), nullptr);
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(BM_Baseline_Strtod);

void BM_DayToDateText(benchmark::State& state) {
    char buf[16];
    Cycle(state, DayNumbers(), [&](i32 n) {
        u16 y, m, d;
        i2date(n, &y, &m, &d, nullptr);
        cvDate2Fmtstr(kDateFmtOutDefault, y, m, d, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_DayToDateText);

// The C library's nearest equivalent: split a count (of seconds) into
// fields, then format them.
void BM_Baseline_GmtimeStrftime(benchmark::State& state) {
    char buf[16];
    Cycle(state, DayNumbers(), [&](i32 n) {
        const std::time_t t = std::time_t(n - kUnixEpochDay) * 86400;
        std::tm tm;
        gmtime_r(&t, &tm);
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_Baseline_GmtimeStrftime);

// Formatting alone, on fields split beforehand.
void BM_DateFieldsToText(benchmark::State& state) {
    char buf[16];
    Cycle(state, DateFields(), [&](const Ymd& f) {
        cvDate2Fmtstr(kDateFmtOutDefault, f.y, f.m, f.d, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_DateFieldsToText);

void BM_Baseline_SnprintfDate(benchmark::State& state) {
    char buf[16];
    Cycle(state, DateFields(), [&](const Ymd& f) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.y, f.m, f.d);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_Baseline_SnprintfDate);

void BM_Baseline_StrftimeDate(benchmark::State& state) {
    char buf[16];
    Cycle(state, DateFields(), [&](const Ymd& f) {
        std::tm tm{};
        tm.tm_year = f.y - 1900;
        tm.tm_mon = f.m - 1;
        tm.tm_mday = f.d;
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
        benchmark::DoNotOptimize(buf);
    });
}
BENCHMARK(BM_Baseline_StrftimeDate);

// Instants of 1900..2299 with millisecond fractions, as decimal timestamps
// and as seconds since 1970.
struct Instant {
    Decimal ts;
    double unixSeconds;
};

const std::vector<Instant>& Instants() {
    static const std::vector<Instant> set = [] {
        std::mt19937 rng(11);
        std::vector<Instant> v;
        for (i32 n : DayNumbers()) {
            const i32 secs = i32(rng() % 86400);
            const u32 ms = rng() % 1000;
            Instant x{};
            xts2dec(n, secs, ms * 1000000, x.ts.data());
            x.unixSeconds = double(n - kUnixEpochDay) * 86400 + secs + ms / 1000.0;
            v.push_back(x);
        }
        return v;
    }();
    return set;
}

void BM_DecToTimestamp(benchmark::State& state) {
    SQL_TIMESTAMP_STRUCT out;
    Cycle(state, Instants(), [&](const Instant& x) {
        dec2ts(x.ts.data(), &out.year, &out.month, &out.day, &out.hour, &out.minute, &out.second,
               &out.fraction);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_DecToTimestamp);

// The C library's nearest equivalent: seconds with a fraction split into the
// same structure by gmtime_r.
void BM_Baseline_GmtimeTimestamp(benchmark::State& state) {
    SQL_TIMESTAMP_STRUCT out;
    Cycle(state, Instants(), [&](const Instant& x) {
        const std::time_t whole = std::time_t(x.unixSeconds);
        std::tm tm;
        gmtime_r(&whole, &tm);
        out.year = SQLSMALLINT(tm.tm_year + 1900);
        out.month = SQLUSMALLINT(tm.tm_mon + 1);
        out.day = SQLUSMALLINT(tm.tm_mday);
        out.hour = SQLUSMALLINT(tm.tm_hour);
        out.minute = SQLUSMALLINT(tm.tm_min);
        out.second = SQLUSMALLINT(tm.tm_sec);
        out.fraction = SQLUINTEGER((x.unixSeconds - double(whole)) * 1e9);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_Baseline_GmtimeTimestamp);

// A message of 64 KB (the stream's buffer) under one key, encrypted over and
// over in place.
constexpr size_t kMessage = 65536;
constexpr u8 kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

std::vector<u8> Message() {
    std::vector<u8> m(kMessage);
    std::mt19937 rng(5);
    for (u8& b : m) b = u8(rng());
    return m;
}

// The block function, one block at a time, as des calls it.
void BM_DesBlockByBlock(benchmark::State& state) {
    std::vector<u8> m = Message();
    u32 ks[kDesKeyWords];
    deskey(kKey, kDesEncrypt, ks);
    for (auto _ : state) {
        for (size_t i = 0; i < m.size(); i += kDesBlock) des(&m[i], &m[i], ks);
        benchmark::DoNotOptimize(m.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(m.size()));
}
BENCHMARK(BM_DesBlockByBlock);

// The many-block form over the message, with range(0) bytes per call (the
// sizes a session sends: a request, a row block, the whole buffer).
void BM_DesEcb(benchmark::State& state) {
    std::vector<u8> m = Message();
    const size_t chunk = size_t(state.range(0));
    u32 ks[kDesKeyWords];
    deskey(kKey, kDesEncrypt, ks);
    for (auto _ : state) {
        for (size_t i = 0; i + chunk <= m.size(); i += chunk) {
            desEcb(&m[i], &m[i], chunk / kDesBlock, ks);
        }
        benchmark::DoNotOptimize(m.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(m.size() / chunk * chunk));
}
BENCHMARK(BM_DesEcb)->Arg(512)->Arg(4096)->Arg(65536);

void BM_Baseline_LibcryptoDesEcb(benchmark::State& state) {
    std::vector<u8> m = Message();
    DES_cblock key;
    std::memcpy(key, kKey, sizeof key);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    for (auto _ : state) {
        for (size_t i = 0; i < m.size(); i += kDesBlock) {
            auto* block = reinterpret_cast<DES_cblock*>(&m[i]);
            DES_ecb_encrypt(block, block, &ks, DES_ENCRYPT);
        }
        benchmark::DoNotOptimize(m.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(m.size()));
}
BENCHMARK(BM_Baseline_LibcryptoDesEcb);

}  // namespace

BENCHMARK_MAIN();
