// One statement's string work: a literal temporary joined with a variable, the result
// assigned into another variable, then the statement's temporaries released; the same work
// with std::string in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "strings/string_heap.h"

namespace {

using namespace vorlix;

struct statement_texts {
    const char* literal; // the statement's constant text
    const char* name;    // the variable's value
};

// Arg 0: short texts that std::string keeps inline; arg 1: a typical prompt line.
const statement_texts texts[] = {
    {"Hi ", "Bob"},
    {"Willkommen bei Vorlix, ", "lieber Benutzer"},
};

void runtime_strings(benchmark::State& state) {
    const statement_texts& t = texts[state.range(0)];
    strings_reset();
    strings_make_low_memory_strings();
    string_desc* name      = string_assign(string_new(0, false), string_new_cstr(t.name));
    string_desc* greeting  = string_new(0, false);
    int32_t literal_length = static_cast<int32_t>(std::strlen(t.literal));
    for (auto _ : state) {
        uint32_t temp_mark = temp_list_count;
        string_assign(greeting, string_concat(string_new_text(t.literal, literal_length), name));
        release_temporaries(temp_mark, 0);
        benchmark::DoNotOptimize(greeting->text);
    }
    state.SetLabel(std::to_string(greeting->length) + " bytes");
}

void std_strings(benchmark::State& state) {
    const statement_texts& t = texts[state.range(0)];
    std::string name         = t.name;
    std::string greeting;
    size_t literal_length = std::strlen(t.literal);
    for (auto _ : state) {
        greeting = std::string(t.literal, literal_length) + name;
        benchmark::DoNotOptimize(greeting.data());
    }
    state.SetLabel(std::to_string(greeting.size()) + " bytes");
}

// The machine these run on is shared: the fastest repetition is the steadiest figure.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// The shortest std::string form of the statement: no separate temporary for the literal.
void std_strings_direct(benchmark::State& state) {
    const statement_texts& t = texts[state.range(0)];
    std::string name         = t.name;
    std::string greeting;
    for (auto _ : state) {
        greeting = t.literal + name;
        benchmark::DoNotOptimize(greeting.data());
    }
    state.SetLabel(std::to_string(greeting.size()) + " bytes");
}

BENCHMARK(runtime_strings)->Arg(0)->ComputeStatistics("min", fastest);
BENCHMARK(std_strings)->Arg(0)->ComputeStatistics("min", fastest);
BENCHMARK(runtime_strings)->Arg(1)->ComputeStatistics("min", fastest);
BENCHMARK(std_strings)->Arg(1)->ComputeStatistics("min", fastest);
BENCHMARK(std_strings_direct)->Arg(0)->ComputeStatistics("min", fastest);
BENCHMARK(std_strings_direct)->Arg(1)->ComputeStatistics("min", fastest);

} // namespace

BENCHMARK_MAIN();
