// ns per number text conversion, each made and released as one PRINT statement does, against
// one snprintf("% .15E") of the same values.
#include "strings/number_text.h"

#include <benchmark/benchmark.h>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// The loops pick their input with i++ & (value_count - 1), which wraps only because the size is a
// power of two: 4096 & 4095 is 0, so the values repeat from the start.
constexpr size_t value_count = 4096; // a power of two

// Quotients of two 16-bit integers, as the calculator makes them.
std::vector<double> quotients() {
    // The fixed seed gives the double benchmarks the same quotients, so their times compare like
    // with like.
    std::mt19937_64 random(1);
    std::vector<double> v(value_count);
    for (double& x : v) {
        // The | 1 makes the divisor odd and so never zero: a draw of 0 divides by 1.
        x = static_cast<double>(static_cast<int16_t>(random())) /
            static_cast<int16_t>(random() | 1);
    }
    return v;
}

// Random bit patterns: the whole exponent range.
std::vector<double> bit_patterns() {
    std::mt19937_64 random(2);
    std::vector<double> v(value_count);
    for (double& x : v) {
        // A pattern whose exponent bits are all ones is an infinity or a NaN and is drawn again;
        // zeros and subnormals stay in.
        do x = std::bit_cast<double>(random());
        while (!std::isfinite(x));
    }
    return v;
}

std::vector<double> values(const benchmark::State& state) {
    return state.range(0) == 0 ? quotients() : bit_patterns();
}

void set_label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "quotients" : "bit patterns");
}

void number_text_double(benchmark::State& state) {
    const std::vector<double> v = values(state);
    vorlix::strings_reset();
    size_t i = 0;
    for (auto _ : state) {
        // The mark is taken before the conversion makes its temporary, and the release is timed
        // along with it.
        const uint32_t mark = vorlix::string_state().temp_list_count;
        benchmark::DoNotOptimize(vorlix::number_text_double(v[i++ & (value_count - 1)]));
        vorlix::release_temporaries(mark, 0);
    }
    set_label(state);
}
BENCHMARK(number_text_double)->Arg(0)->Arg(1);

void number_text_write_double(benchmark::State& state) {
    const std::vector<double> v = values(state);
    char out[vorlix::number_text_double_size];
    size_t i = 0;
    for (auto _ : state) {
        // The text goes into the caller's buffer, so this loop has no temporary to mark or
        // release.
        benchmark::DoNotOptimize(vorlix::number_text_write_double(v[i++ & (value_count - 1)], out));
        benchmark::ClobberMemory();
    }
    set_label(state);
}
BENCHMARK(number_text_write_double)->Arg(0)->Arg(1);

void snprintf_15E(benchmark::State& state) {
    const std::vector<double> v = values(state);
    char out[64];
    size_t i = 0;
    for (auto _ : state) {
        // The space flag keeps a column for the sign, and 15 decimals give 16 significant digits;
        // the longest result, with a three-digit exponent, is 23 characters.
        benchmark::DoNotOptimize(snprintf(out, sizeof out, "% .15E", v[i++ & (value_count - 1)]));
        benchmark::ClobberMemory();
    }
    set_label(state);
}
BENCHMARK(snprintf_15E)->Arg(0)->Arg(1);

void number_text_int64(benchmark::State& state) {
    // Calculator results and full-width values.
    std::mt19937_64 random(3);
    std::vector<int64_t> v(value_count);
    for (int64_t& x : v) {
        // Widening before the multiplication gives results from -98304 to 98301 (32767 * 3).
        x = state.range(0) == 0 ? int64_t{static_cast<int16_t>(random())} * 3
                                : static_cast<int64_t>(random());
    }
    vorlix::strings_reset();
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t mark = vorlix::string_state().temp_list_count;
        benchmark::DoNotOptimize(vorlix::number_text_int64(v[i++ & (value_count - 1)]));
        vorlix::release_temporaries(mark, 0);
    }
    state.SetLabel(state.range(0) == 0 ? "calculator results" : "full width");
}
BENCHMARK(number_text_int64)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
