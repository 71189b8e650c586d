// One statement's string work: a literal temporary joined with a variable, the result
// assigned into another variable, then the statement's temporaries released; the same work
// with std::string in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// greeting = literal + name, as the program thread runs it.
struct runtime_statement {
    explicit runtime_statement(const statement_texts& t)
        : literal(t.literal), literal_length(static_cast<int32_t>(std::strlen(t.literal))) {
        strings_reset();
        strings_make_low_memory_strings();
        name     = string_assign(string_new(0, false), string_new_cstr(t.name));
        greeting = string_new(0, false);
    }
    void run() {
        uint32_t temp_mark = string_state().temp_list_count;
        string_assign(greeting, string_concat(string_new_text(literal, literal_length), name));
        release_temporaries(temp_mark, 0);
        benchmark::DoNotOptimize(greeting->text);
    }
    const char* literal;
    int32_t literal_length;
    string_desc* name;
    string_desc* greeting;
};

// The same statement with a std::string temporary for the literal.
struct std_statement {
    explicit std_statement(const statement_texts& t)
        : literal(t.literal), literal_length(std::strlen(t.literal)), name(t.name) {}
    void run() {
        greeting = std::string(literal, literal_length) + name;
        benchmark::DoNotOptimize(greeting.data());
    }
    const char* literal;
    size_t literal_length;
    std::string name;
    std::string greeting;
};

// The shortest std::string form: no separate temporary for the literal.
struct std_direct_statement {
    explicit std_direct_statement(const statement_texts& t) : literal(t.literal), name(t.name) {}
    void run() {
        greeting = literal + name;
        benchmark::DoNotOptimize(greeting.data());
    }
    const char* literal;
    std::string name;
    std::string greeting;
};

template <typename statement> void statements(benchmark::State& state) {
    statement s(texts[state.range(0)]);
    for (auto _ : state) s.run();
}

// Both forms in alternating blocks of one benchmark, so that a busy machine slows both
// alike: reports the nanoseconds per statement of each and their ratio.
void runtime_against_std(benchmark::State& state) {
    using clock         = std::chrono::steady_clock;
    constexpr int block = 4096;
    runtime_statement runtime(texts[state.range(0)]);
    std_statement plain(texts[state.range(0)]);
    clock::duration runtime_time{}, std_time{};
    int64_t blocks = 0;
    for (auto _ : state) {
        clock::time_point start = clock::now();
        for (int i = 0; i < block; ++i) runtime.run();
        clock::time_point middle = clock::now();
        for (int i = 0; i < block; ++i) plain.run();
        std_time += clock::now() - middle;
        runtime_time += middle - start;
        ++blocks;
    }
    double statements_run        = static_cast<double>(blocks) * block;
    double runtime_ns            = std::chrono::duration<double, std::nano>(runtime_time).count();
    double std_ns                = std::chrono::duration<double, std::nano>(std_time).count();
    state.counters["runtime_ns"] = runtime_ns / statements_run;
    state.counters["std_ns"]     = std_ns / statements_run;
    state.counters["ratio"]      = std_ns / runtime_ns;
}

// The machine these run on is shared: the fastest repetition is the steadiest figure.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(statements<runtime_statement>)
    ->Name("runtime_strings")
    ->Arg(0)
    ->Arg(1)
    ->ComputeStatistics("min", fastest);
BENCHMARK(statements<std_statement>)
    ->Name("std_strings")
    ->Arg(0)
    ->Arg(1)
    ->ComputeStatistics("min", fastest);
BENCHMARK(statements<std_direct_statement>)
    ->Name("std_strings_direct")
    ->Arg(0)
    ->Arg(1)
    ->ComputeStatistics("min", fastest);
BENCHMARK(runtime_against_std)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
