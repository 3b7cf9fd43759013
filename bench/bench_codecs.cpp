// Codecs of the fetch path: packed decimal to text and to double, day number
// to date text, decimal timestamp to the ODBC timestamp structure, each
// beside the C library doing the same job on the same values.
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

#include "utdate.h"
#include "utdec.h"

using namespace qv;

namespace {

constexpr int kValues = 4096;  // a working set that stays in the cache

// Decimals of the shapes a result set carries: money, measures, keys.
struct DecimalSet {
    std::vector<std::array<u8, kDecBufSize>> dec;
    std::vector<double> asDouble;  // the same values as doubles
    std::vector<int> scale;
    std::vector<std::string> text;  // the same values as text

    DecimalSet() {
        std::mt19937_64 rng(2024);
        const int shapes[][2] = {{10, 2}, {12, 4}, {17, 5}, {9, 0}, {15, 8}};
        for (int i = 0; i < kValues; ++i) {
            const int p = shapes[i % 5][0], s = shapes[i % 5][1];
            const int nd = 1 + int(rng() % u64(p));
            std::string digits = (rng() & 3) == 0 ? "-" : "";
            for (int k = 0; k < nd; ++k) digits += char('0' + rng() % 10);
            std::array<u8, kDecBufSize> d{};
            DecFromAsc(digits.data(), int(digits.size()), s, d.data(), p, s);
            char buf[40];
            DecToStr(d.data(), buf, sizeof buf, -1);
            dec.push_back(d);
            text.emplace_back(buf);
            asDouble.push_back(std::strtod(buf, nullptr));
            scale.push_back(s);
        }
    }
};

const DecimalSet& Decimals() {
    static const DecimalSet set;
    return set;
}

std::vector<i32> DayNumbers() {
    std::mt19937 rng(7);
    std::vector<i32> v;
    for (int i = 0; i < kValues; ++i) v.push_back(i32(693596 + rng() % 146097));  // 1900..2299
    return v;
}

void BM_DecToStr(benchmark::State& state) {
    const auto& set = Decimals();
    char buf[40];
    size_t i = 0;
    for (auto _ : state) {
        DecToStr(set.dec[i].data(), buf, sizeof buf, -1);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecToStr);

void BM_Baseline_SnprintfDouble(benchmark::State& state) {
    const auto& set = Decimals();
    char buf[40];
    size_t i = 0;
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "%.*f", set.scale[i], set.asDouble[i]);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_SnprintfDouble);

void BM_DecToDouble(benchmark::State& state) {
    const auto& set = Decimals();
    double v;
    size_t i = 0;
    for (auto _ : state) {
        DecToDouble(set.dec[i].data(), &v);
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecToDouble);

void BM_Baseline_Strtod(benchmark::State& state) {
    const auto& set = Decimals();
    size_t i = 0;
    for (auto _ : state) {
        double v = std::strtod(set.text[i].c_str(), nullptr);
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_Strtod);

void BM_DayToDateText(benchmark::State& state) {
    const auto days = DayNumbers();
    char buf[16];
    size_t i = 0;
    for (auto _ : state) {
        u16 y, m, d, yd;
        i2date(days[i], &y, &m, &d, &yd);
        cvDate2Fmtstr(kDateFmtOutDefault, y, m, d, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DayToDateText);

// The C library's nearest equivalent: split a count (of seconds) into fields,
// then format them.
void BM_Baseline_GmtimeStrftime(benchmark::State& state) {
    const auto days = DayNumbers();
    std::vector<std::time_t> secs;
    for (i32 n : days) secs.push_back(std::time_t(n - 719165) * 86400);  // day 719165 = 1970-01-01
    char buf[16];
    size_t i = 0;
    for (auto _ : state) {
        std::tm tm;
        gmtime_r(&secs[i], &tm);
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_GmtimeStrftime);

// Formatting alone, on fields split beforehand.
struct Fields {
    int y, m, d;
};
std::vector<Fields> DateFields() {
    std::vector<Fields> v;
    for (i32 n : DayNumbers()) {
        u16 y, m, d, yd;
        i2date(n, &y, &m, &d, &yd);
        v.push_back({y, m, d});
    }
    return v;
}

void BM_DateFieldsToText(benchmark::State& state) {
    const auto f = DateFields();
    char buf[16];
    size_t i = 0;
    for (auto _ : state) {
        cvDate2Fmtstr(kDateFmtOutDefault, f[i].y, f[i].m, f[i].d, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateFieldsToText);

void BM_Baseline_SnprintfDate(benchmark::State& state) {
    const auto f = DateFields();
    char buf[16];
    size_t i = 0;
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f[i].y, f[i].m, f[i].d);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_SnprintfDate);

void BM_Baseline_StrftimeDate(benchmark::State& state) {
    const auto f = DateFields();
    char buf[16];
    size_t i = 0;
    for (auto _ : state) {
        std::tm tm{};
        tm.tm_year = f[i].y - 1900;
        tm.tm_mon = f[i].m - 1;
        tm.tm_mday = f[i].d;
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_StrftimeDate);

// Decimal timestamps of 1900..2299 with millisecond fractions.
std::vector<std::array<u8, kDecBufSize>> Timestamps() {
    std::mt19937 rng(11);
    std::vector<std::array<u8, kDecBufSize>> v;
    for (i32 n : DayNumbers()) {
        std::array<u8, kDecBufSize> ts{};
        xts2dec(n, i32(rng() % 86400), (rng() % 1000) * 1000000, ts.data());
        v.push_back(ts);
    }
    return v;
}

void BM_DecToTimestamp(benchmark::State& state) {
    const auto ts = Timestamps();
    SQL_TIMESTAMP_STRUCT out;
    size_t i = 0;
    for (auto _ : state) {
        dec2ts(ts[i].data(), &out.year, &out.month, &out.day, &out.hour, &out.minute, &out.second,
               &out.fraction);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecToTimestamp);

// The C library's nearest equivalent: a time count in seconds with a
// fraction, split into the same structure by gmtime_r.
void BM_Baseline_GmtimeTimestamp(benchmark::State& state) {
    std::mt19937 rng(11);
    std::vector<double> secs;
    for (i32 n : DayNumbers())
        secs.push_back(double(n - 719165) * 86400 + double(rng() % 86400) +
                       double(rng() % 1000) / 1000);
    SQL_TIMESTAMP_STRUCT out;
    size_t i = 0;
    for (auto _ : state) {
        const double s = secs[i];
        const std::time_t whole = std::time_t(s);
        std::tm tm;
        gmtime_r(&whole, &tm);
        out.year = SQLSMALLINT(tm.tm_year + 1900);
        out.month = SQLUSMALLINT(tm.tm_mon + 1);
        out.day = SQLUSMALLINT(tm.tm_mday);
        out.hour = SQLUSMALLINT(tm.tm_hour);
        out.minute = SQLUSMALLINT(tm.tm_min);
        out.second = SQLUSMALLINT(tm.tm_sec);
        out.fraction = SQLUINTEGER((s - double(whole)) * 1e9);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kValues;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_GmtimeTimestamp);

}  // namespace

BENCHMARK_MAIN();
