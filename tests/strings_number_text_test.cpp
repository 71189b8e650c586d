/*
 * Checks the conversion of numbers to text from three sides: tables of worked results, comparison
 * with printf and with the x87 unit, and a property check on random values. The string-returning
 * conversions allocate temporaries in shared string state, so the tests that call them reset that
 * state or release back to a mark. The property check works from its own exact decimal arithmetic:
 * exact_decimal expands a double in full, round_to_count rounds it by hand, and
 * check_floating_text derives the expected form and compares it with the text read back. Extended
 * values are judged by the double they round to, with hardware_to_double as the reference for that
 * step. The random generators have fixed seeds.
 */
#include "strings/number_text.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fpu_control.h>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorlix {
namespace {

// Resetting on both sides keeps temporaries of one test out of the counts and heap sizes the next
// one reads. Suites declared with plain TEST don't get this and call strings_reset themselves
// where they allocate.
class NumberText : public ::testing::Test {
  protected:
    void SetUp() override { strings_reset(); }
    void TearDown() override { strings_reset(); }
};

// The text of a conversion's result; every result must be a listed temporary.
std::string text(const string_desc* s) {
    // EXPECT is used because a fatal ASSERT can't appear in a function that returns a value. The
    // result is a copy, so it stays valid after the temporary is released or the state is reset.
    EXPECT_NE(s->is_temporary, 0);
    EXPECT_NE(s->temp_slot, 0u);
    return std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

// A conversion named by its call, its text and the text it must give.
struct text_case {
    // Only a label for the failure message; it is never evaluated, so it has to be kept in step
    // with the call beside it by hand.
    const char* call;
    std::string actual;
    const char* expected;
};

// The whole table is built before the first comparison, so the temporaries of all its rows exist
// at the same time and stay listed until TearDown. A mismatch doesn't stop the loop, and the
// remaining rows are still reported.
void expect_texts(const std::vector<text_case>& cases) {
    for (const text_case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.call;
}

// The parameter types turn integer arguments into long double before the division. divide(1, 3) is
// therefore an 80-bit quotient and not the integer 0, and divide(1, 0) gives infinity where an
// integer division would be undefined.
long double divide(long double a, long double b) {
    return a / b;
}

// ---------------------------------------------------------------------------------------------
// Worked results and edge cases

TEST_F(NumberText, IntegerTexts) {
    // The first column holds the sign: a minus, or a blank for zero and positive values. Unsigned
    // types get the blank too, which is why 255 takes four characters.
    expect_texts({
        {"number_text_int8(5)", text(number_text_int8(5)), " 5"},
        {"number_text_int16(-3)", text(number_text_int16(-3)), "-3"},
        {"number_text_int32(0)", text(number_text_int32(0)), " 0"},
        {"number_text_int64(5)", text(number_text_int64(5)), " 5"},
        {"number_text_uint8(0)", text(number_text_uint8(0)), " 0"},
        {"number_text_uint64(5)", text(number_text_uint64(5)), " 5"},
        {"number_text_uint8(200)", text(number_text_uint8(200)), " 200"},
        // The longest text of each type fills its requested size exactly.
        {"number_text_int8(INT8_MIN)", text(number_text_int8(INT8_MIN)), "-128"},
        {"number_text_int16(INT16_MIN)", text(number_text_int16(INT16_MIN)), "-32768"},
        {"number_text_int32(INT32_MIN)", text(number_text_int32(INT32_MIN)), "-2147483648"},
        {"number_text_int64(INT64_MIN)", text(number_text_int64(INT64_MIN)),
         "-9223372036854775808"},
        {"number_text_uint8(UINT8_MAX)", text(number_text_uint8(UINT8_MAX)), " 255"},
        {"number_text_uint16(UINT16_MAX)", text(number_text_uint16(UINT16_MAX)), " 65535"},
        {"number_text_uint32(UINT32_MAX)", text(number_text_uint32(UINT32_MAX)), " 4294967295"},
        {"number_text_uint64(UINT64_MAX)", text(number_text_uint64(UINT64_MAX)),
         " 18446744073709551615"},
        {"number_text_int8(INT8_MAX)", text(number_text_int8(INT8_MAX)), " 127"},
        {"number_text_int64(INT64_MAX)", text(number_text_int64(INT64_MAX)),
         " 9223372036854775807"},
        {"number_text_int32(-1)", text(number_text_int32(-1)), "-1"},
        {"number_text_uint16(10)", text(number_text_uint16(10)), " 10"},
        // The calculator widens 16-bit sums to 64 bits before converting.
        {"number_text_int64(int64_t{int32_t{32767} + int32_t{32767}})",
         text(number_text_int64(int64_t{int32_t{32767} + int32_t{32767}})), " 65534"},
        {"number_text_int64(int64_t{int32_t{-32768} * int32_t{32767}})",
         text(number_text_int64(int64_t{int32_t{-32768} * int32_t{32767}})), "-1073709056"},
    });
}

// Takes printf as the reference. For signed types the blank flag in \"% d\" yields the sign
// column; it has no effect on unsigned conversions, so those formats spell the blank out.
TEST_F(NumberText, IntegerTextsMatchThePrintfForms) {
    std::mt19937_64 random(11);
    char buffer[32];
    for (int i = 0; i < 20000; ++i) {
        // Spread the magnitudes over all digit counts.
        const uint64_t u = random() >> (random() % 64);
        // Alternating u with its complement gives negative values of every size as well: u = 5
        // becomes -6. Without the complement, nearly all shifted values would be positive.
        const int64_t v  = static_cast<int64_t>(i % 2 ? u : ~u);
        snprintf(buffer, sizeof buffer, "% lld", static_cast<long long>(v));
        ASSERT_EQ(text(number_text_int64(v)), buffer);
        snprintf(buffer, sizeof buffer, " %llu", static_cast<unsigned long long>(u));
        ASSERT_EQ(text(number_text_uint64(u)), buffer);
        // The cast keeps the low 32 bits, so a large v turns into an arbitrary 32-bit value, while
        // a small one such as -6 stays as it is.
        snprintf(buffer, sizeof buffer, "% d", static_cast<int32_t>(v));
        ASSERT_EQ(text(number_text_int32(static_cast<int32_t>(v))), buffer);
        snprintf(buffer, sizeof buffer, " %u", static_cast<uint32_t>(u));
        ASSERT_EQ(text(number_text_uint32(static_cast<uint32_t>(u))), buffer);
        // Drops the four temporaries of this pass, bringing the list back to a count of 1. Without
        // it the loop would pile up 80000 live strings. The texts were already copied and
        // compared.
        release_temporaries(1, 0);
    }
}

TEST_F(NumberText, FloatingWorkedResults) {
    // An extended value is rounded to double first, and the digits come from that double. 2/3 as a
    // double is 0.66666666666666663 to 17 digits, so 16 digits end in 6 and not 7. 1/32767 needs
    // 15 digits at exponent -5; -5 - 15 = -20 is below the limit of -17, hence the exponent form,
    // while 1/20000 with one digit gives -6 and stays fixed.
    expect_texts({
        {"number_text_double(2.5)", text(number_text_double(2.5)), " 2.5"},
        {"number_text_double(-0.5)", text(number_text_double(-0.5)), "-.5"},
        {"number_text_double(0.125)", text(number_text_double(0.125)), " .125"},
        {"number_text_extended(divide(1, 3))", text(number_text_extended(divide(1, 3))),
         " .3333333333333333"},
        {"number_text_extended(divide(2, 3))", text(number_text_extended(divide(2, 3))),
         " .6666666666666666"},
        {"number_text_extended(divide(1, 7))", text(number_text_extended(divide(1, 7))),
         " .1428571428571428"},
        {"number_text_extended(divide(100, 3))", text(number_text_extended(divide(100, 3))),
         " 33.33333333333334"},
        {"number_text_extended(divide(22, 7))", text(number_text_extended(divide(22, 7))),
         " 3.142857142857143"},
        {"number_text_extended(divide(32767, 3))", text(number_text_extended(divide(32767, 3))),
         " 10922.33333333333"},
        {"number_text_extended(divide(-32768, 7))", text(number_text_extended(divide(-32768, 7))),
         "-4681.142857142857"},
        {"number_text_extended(divide(1, 20000))", text(number_text_extended(divide(1, 20000))),
         " .00005"},
        {"number_text_extended(divide(1, 32767))", text(number_text_extended(divide(1, 32767))),
         " 3.05185094759972D-05"},
        {"number_text_double(1E15)", text(number_text_double(1E15)), " 1000000000000000"},
        {"number_text_double(1E16)", text(number_text_double(1E16)), " 1D+16"},
        {"number_text_double(1E100)", text(number_text_double(1E100)), " 1D+100"},
        {"number_text_double(1.5E-17)", text(number_text_double(1.5E-17)), " 1.5D-17"},
        {"number_text_single(1234567.0f)", text(number_text_single(1234567.0f)), " 1234567"},
        {"number_text_single(10000000.0f)", text(number_text_single(10000000.0f)), " 1E+07"},
        {"number_text_single(12345678.0f)", text(number_text_single(12345678.0f)), " 1.234568E+07"},
        {"number_text_single(1.0f / 3.0f)", text(number_text_single(1.0f / 3.0f)), " .3333333"},
        {"number_text_single(1E-7f)", text(number_text_single(1E-7f)), " .0000001"},
        {"number_text_single(-0.0f)", text(number_text_single(-0.0f)), " 0"},
        {"number_text_double(-0.0)", text(number_text_double(-0.0)), " 0"},
    });
}

TEST_F(NumberText, FloatingEdgeCases) {
    // The choice of form depends on exponent minus digit count. 1E-16 gives -16 - 1 = -17 and is
    // still fixed; 1.2E-16 gives -18 and is not. For the 9 rule, 0.49999999999999994 has 16 digits
    // ending in 9, and rounding it to 15 digits carries all the way up to .5. An extended value
    // too small for a double ends as zero and loses its minus sign.
    expect_texts({
        // Fixed form to the last decimal the limits allow, then the exponent form.
        {"number_text_double(1E-16)", text(number_text_double(1E-16)), " .0000000000000001"},
        {"number_text_double(1.2E-16)", text(number_text_double(1.2E-16)), " 1.2D-16"},
        {"number_text_double(-1.5E-15)", text(number_text_double(-1.5E-15)), "-.0000000000000015"},
        {"number_text_double(1234567890123456.0)", text(number_text_double(1234567890123456.0)),
         " 1234567890123456"},
        {"number_text_double(-1E-5)", text(number_text_double(-1E-5)), "-.00001"},
        {"number_text_double(0.1)", text(number_text_double(0.1)), " .1"},
        {"number_text_double(1.0)", text(number_text_double(1.0)), " 1"},
        {"number_text_double(-123.0)", text(number_text_double(-123.0)), "-123"},
        {"number_text_double(0.3)", text(number_text_double(0.3)), " .3"},
        // A 9 in the 16th place renders again with 15 digits.
        {"number_text_double(0.6 - 0.1)", text(number_text_double(0.6 - 0.1)), " .5"},
        {"number_text_double(0.49999999999999994)", text(number_text_double(0.49999999999999994)),
         " .5"},
        {"number_text_double(1.0 - std::ldexp(1.0, -53))",
         text(number_text_double(1.0 - std::ldexp(1.0, -53))), " 1"},
        {"number_text_double(0.1 + 0.2)", text(number_text_double(0.1 + 0.2)), " .3"},
        {"number_text_double(1E22)", text(number_text_double(1E22)), " 1D+22"},
        {"number_text_double(-3.5E-300)", text(number_text_double(-3.5E-300)), "-3.5D-300"},
        // 15-digit rendering reaching 1E15 and 1E16.
        {"number_text_double(999999999999999.9)", text(number_text_double(999999999999999.9)),
         " 1000000000000000"},
        {"number_text_double(9999999999999998.0)", text(number_text_double(9999999999999998.0)),
         " 9999999999999998"},
        // Fixed point writes an integer below 1E16 in full, even with a 9 in the 16th place.
        {"number_text_double(1234567890123459.0)", text(number_text_double(1234567890123459.0)),
         " 1234567890123459"},
        {"number_text_double(-999999999999999.0)", text(number_text_double(-999999999999999.0)),
         "-999999999999999"},
        // Exponent digits: two below 100, three from 100.
        {"number_text_double(1E-100)", text(number_text_double(1E-100)), " 1D-100"},
        {"number_text_double(1.25E99)", text(number_text_double(1.25E99)), " 1.25D+99"},
        {"number_text_double(5E-324)", text(number_text_double(5E-324)), " 4.940656458412465D-324"},
        {"number_text_double(-DBL_MAX)", text(number_text_double(-DBL_MAX)),
         "-1.797693134862316D+308"},
        {"number_text_double(DBL_MIN)", text(number_text_double(DBL_MIN)),
         " 2.225073858507201D-308"},
        // Singles: 7 digits; fixed up to exponent 6 and down to exponent minus digits -8.
        {"number_text_single(9999999.0f)", text(number_text_single(9999999.0f)), " 9999999"},
        {"number_text_single(0.1f)", text(number_text_single(0.1f)), " .1"},
        {"number_text_single(-2.5f)", text(number_text_single(-2.5f)), "-2.5"},
        {"number_text_single(1.5E-8f)", text(number_text_single(1.5E-8f)), " 1.5E-08"},
        {"number_text_single(1.2E-7f)", text(number_text_single(1.2E-7f)), " 1.2E-07"},
        {"number_text_single(1.2E-6f)", text(number_text_single(1.2E-6f)), " .0000012"},
        {"number_text_single(1.25E-6f)", text(number_text_single(1.25E-6f)), " 1.25E-06"},
        {"number_text_single(FLT_MAX)", text(number_text_single(FLT_MAX)), " 3.402823E+38"},
        {"number_text_single(-1E-45f)", text(number_text_single(-1E-45f)), "-1.401298E-45"},
        {"number_text_single(16777217.0f)", text(number_text_single(16777217.0f)), " 1.677722E+07"},
        // Extended values beyond the double range.
        {"number_text_extended(1E4000L)", text(number_text_extended(1E4000L)), " inf"},
        {"number_text_extended(-1E-4000L)", text(number_text_extended(-1E-4000L)), " 0"},
        {"number_text_extended(0.1L)", text(number_text_extended(0.1L)), " .1"},
    });
}

TEST_F(NumberText, InfinitiesAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity keeps its sign in the first column, whereas a NaN shows a blank there whatever its
    // sign bit says. The divide rows reach the same texts through extended arithmetic.
    expect_texts({
        {"number_text_double(inf)", text(number_text_double(inf)), " inf"},
        {"number_text_double(-inf)", text(number_text_double(-inf)), "-inf"},
        {"number_text_double(nan)", text(number_text_double(nan)), " nan"},
        {"number_text_double(-nan)", text(number_text_double(-nan)), " nan"},
        {"number_text_single(static_cast<float>(-inf))",
         text(number_text_single(static_cast<float>(-inf))), "-inf"},
        {"number_text_single(std::numeric_limits<float>::signaling_NaN())",
         text(number_text_single(std::numeric_limits<float>::signaling_NaN())), " nan"},
        {"number_text_extended(divide(1, 0))", text(number_text_extended(divide(1, 0))), " inf"},
        {"number_text_extended(divide(-1, 0))", text(number_text_extended(divide(-1, 0))), "-inf"},
        {"number_text_extended(divide(0, 0))", text(number_text_extended(divide(0, 0))), " nan"},
        {"number_text_extended(-std::numeric_limits<long double>::quiet_NaN())",
         text(number_text_extended(-std::numeric_limits<long double>::quiet_NaN())), " nan"},
    });
}

// The requested size can't be read from the result, so it is measured by the growth of the string
// heap. It depends on the type and not on the value: number_text_int8(1) gives two characters but
// requests 4, so the heap grows by 4 + 32 = 36.
TEST_F(NumberText, RequestsTheLongestTextOfItsType) {
    struct row {
        string_desc* (*convert)();
        // Characters of the longest text, sign column included: 20 for a minus and 19 digits of
        // int64, 21 for a blank and 20 digits of uint64.
        uint32_t requested;
    } rows[] = {
        {[] { return number_text_int8(1); }, 4},
        {[] { return number_text_int16(1); }, 6},
        {[] { return number_text_int32(1); }, 11},
        {[] { return number_text_int64(1); }, 20},
        {[] { return number_text_uint8(1); }, 4},
        {[] { return number_text_uint16(1); }, 6},
        {[] { return number_text_uint32(1); }, 11},
        {[] { return number_text_uint64(1); }, 21},
        {[] { return number_text_single(1.5f); }, 16},
        {[] { return number_text_double(1.5); }, 32},
        {[] { return number_text_extended(1.5L); }, 32},
    };
    for (const row& r : rows) {
        // Has to be read before the conversion runs, and nothing else may allocate until the
        // comparison.
        const uint32_t before = string_state().string_heap_used;
        const string_desc* s  = r.convert();
        // Every new string is followed by 32 bytes of slack.
        EXPECT_EQ(string_state().string_heap_used - before, r.requested + 32) << text(s);
        EXPECT_LE(static_cast<uint32_t>(s->length), r.requested);
    }
}

TEST_F(NumberText, EachCallGetsItsOwnTemporary) {
    const uint32_t mark = string_state().temp_list_count;
    string_desc* a      = number_text_double(2.5);
    string_desc* b      = number_text_int16(-3);
    // Both results are held before either is read. Finding \" 2.5\" in the first one afterwards
    // shows that the second conversion didn't reuse its storage.
    EXPECT_NE(a, b);
    EXPECT_NE(a->text, b->text);
    EXPECT_EQ(text(a), " 2.5");
    EXPECT_EQ(text(b), "-3");
    EXPECT_EQ(string_state().temp_list_count, mark + 2);
    // The mark is the list count taken before the conversions; releasing to it removes what was
    // added since and leaves older temporaries listed.
    release_temporaries(mark, 0);
    EXPECT_EQ(string_state().temp_list_count, mark);
}

// ---------------------------------------------------------------------------------------------
// Extended to double

// 80-bit value from its parts.
long double extended(bool negative, uint16_t biased_exponent, uint64_t significand) {
    // Follows the x87 memory layout on a little-endian machine: bytes 0 to 7 hold the significand,
    // bytes 8 and 9 the sign in bit 15 and the exponent biased by 16383. Unlike in a double, the
    // leading 1 is stored, as bit 63, so callers must set it themselves for a normal number.
    // extended(false, 16383, 1 << 63) is 1.0. Copying bytes also allows encodings that arithmetic
    // would not produce.
    long double v = 0;
    std::memcpy(&v, &significand, 8);
    const uint16_t se = static_cast<uint16_t>((negative ? 0x8000 : 0) | biased_exponent);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &se, 2);
    return v;
}

// Runs body with the thread's x87 control word set to cw, then restores it.
template <class F> void with_control_word(fpu_control_t cw, F body) {
    // The body must return normally, because the restore is an ordinary statement after it.
    // Results leave through captured references, which lets callers make their assertions once the
    // old control word is back.
    fpu_control_t saved;
    _FPU_GETCW(saved);
    _FPU_SETCW(cw);
    body();
    _FPU_SETCW(saved);
}

// The hardware's conversion under round to nearest, the reference for extended_to_double.
double hardware_to_double(long double v) {
    double d = 0;
    with_control_word(0x37F, [&] {
        // volatile forces the load and the store to happen here, at run time. Otherwise the
        // conversion could be computed in advance or moved out of the region where the control
        // word is set.
        volatile long double in = v;
        volatile double out     = static_cast<double>(in);
        d                       = out;
    });
    return d;
}

TEST(ExtendedToDouble, RoundsToNearestEvenAtTheBoundaries) {
    // The stored leading bit of an extended significand. A double keeps 53 of the 64 bits, so for
    // normal results the low 11 bits are rounded away and 0x400 is exactly half a unit. With 0xC00
    // the last kept bit is 1 and the rest is half, so the tie goes up to the even value 2.
    constexpr uint64_t one = uint64_t{1} << 63;
    struct row {
        long double value;
        // Compared as bits, so that -0.0 and 0.0 count as different. Subnormal results lose more
        // than 11 bits. In the row with exponent -1030, the value in units of 2^-1074 is 2^44 +
        // 0.75, which rounds to 2^44 + 1; with the sign that is 0x8000100000000001.
        uint64_t expected_bits;
    } rows[] = {
        {1.0L, 0x3FF0000000000000},
        {extended(false, 16383, one | 0x400), 0x3FF0000000000000},         // tie, even below
        {extended(false, 16383, one | 0xC00), 0x3FF0000000000002},         // tie, even above
        {extended(false, 16383, one | 0x401), 0x3FF0000000000001},         // just above half
        {extended(true, 16383, ~uint64_t{0}), 0xC000000000000000},         // carry into exponent
        {extended(false, 16383 + 1023, ~uint64_t{0}), 0x7FF0000000000000}, // rounds over DBL_MAX
        {extended(false, 16383 + 1023, ~uint64_t{0} << 11), 0x7FEFFFFFFFFFFFFF},
        {extended(false, 16383 + 1024, one), 0x7FF0000000000000},
        {extended(false, 16383 - 1074, one), 0x0000000000000001}, // smallest subnormal
        {extended(false, 16383 - 1075, one), 0x0000000000000000}, // half of it: even
        {extended(false, 16383 - 1075, one | 1), 0x0000000000000001},
        {extended(false, 16383 - 1076, ~uint64_t{0}), 0x0000000000000000},
        {extended(false, 16383 - 1023, ~uint64_t{0}), 0x0010000000000000}, // up to DBL_MIN
        {extended(true, 16383 - 1030, one | (uint64_t{3} << 17)), 0x8000100000000001},
        {extended(false, 0, 0x1234), 0x0000000000000000}, // extended subnormal
        {extended(false, 0, one), 0x0000000000000000},    // pseudo-denormal
        {extended(true, 0, 0), 0x8000000000000000},
    };
    for (const row& r : rows) {
        EXPECT_EQ(std::bit_cast<uint64_t>(extended_to_double(r.value)), r.expected_bits)
            << std::hexfloat << r.value;
        // Runs the same row through the processor, so a mistake in the table shows up as such and
        // isn't blamed on extended_to_double.
        EXPECT_EQ(std::bit_cast<uint64_t>(hardware_to_double(r.value)), r.expected_bits)
            << "fixture disagrees with the hardware: " << std::hexfloat << r.value;
    }
    // Invalid encodings: an unnormal and a pseudo-infinity.
    EXPECT_TRUE(std::isnan(extended_to_double(extended(false, 16383, 1))));
    EXPECT_TRUE(std::isnan(extended_to_double(extended(false, 0x7FFF, 0))));
    EXPECT_EQ(extended_to_double(-std::numeric_limits<long double>::infinity()),
              -std::numeric_limits<double>::infinity());
}

TEST(ExtendedToDouble, MatchesTheHardwareAndIgnoresTheControlWord) {
    // Precision control single, double and extended, and every rounding control.
    const fpu_control_t control_words[] = {0x37F, 0x07F, 0x27F, 0x77F, 0xB7F, 0xF7F, 0xC7F};
    std::mt19937_64 random(5);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t r = random();
        // Exponents over the whole double range and a little beyond; low bits often a tie.
        const auto biased    = static_cast<uint16_t>(16383 - 1100 + random() % 2200);
        // Bit 63 is set to make the value a normal number, not an invalid encoding.
        uint64_t significand = random() | (uint64_t{1} << 63);
        // One pass in four gets low bits of exactly half a unit. Random bits would hit that
        // pattern only once in 2048 draws, leaving ties to even almost untested.
        if (r % 4 == 0) significand = (significand & ~uint64_t{0x7FF}) | 0x400;
        const long double x   = extended((r >> 8) & 1, biased, significand);
        const double expected = hardware_to_double(x);
        ASSERT_EQ(std::bit_cast<uint64_t>(extended_to_double(x)), std::bit_cast<uint64_t>(expected))
            << std::hexfloat << x;
        // Every 50th value also goes through the full path to text, once per control word. That
        // makes 2000 values and 14000 conversions.
        if (i % 50 == 0) {
            char want[32];
            // The expected text is written from the hardware's double under the thread's usual
            // control word; the texts below must match it under all the others.
            const int32_t n = number_text_write_double(expected, want);
            for (fpu_control_t cw : control_words) {
                std::string got;
                with_control_word(cw, [&] {
                    // This suite has no fixture, so the string state is emptied around each
                    // conversion. The copy in got lives outside the body and survives the second
                    // reset.
                    strings_reset();
                    got = text(number_text_extended(x));
                    strings_reset();
                });
                ASSERT_EQ(got, std::string(want, static_cast<size_t>(n)))
                    << std::hex << "control word " << cw;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Property check from the definition: the exact decimal value of x, rounded by hand.

// A positive decimal d1 d2 d3 ... x 10^exponent (exponent of the first digit).
struct decimal {
    // 2.5 is held as \"25\" with exponent 0. Zero, once normalised, is an empty string with
    // exponent 0.
    std::string digits; // no leading zero; no trailing zero once normalised
    int exponent;
    // Compares member by member, so \"25\" and \"250\" differ though they mean the same value.
    // Both sides must be in normalised form.
    bool operator==(const decimal&) const = default;
};

// Lets a failed comparison print readable values. The point is written before the first digit,
// hence the exponent is raised by one: 2.5 prints as 0.25e1.
std::ostream& operator<<(std::ostream& os, const decimal& d) {
    return os << "0." << d.digits << "e" << (d.exponent + 1);
}

decimal normalised(decimal d) {
    // Each leading zero dropped moves the first digit one place down, so the exponent falls by the
    // same number. {\"0250\", 1} becomes {\"25\", 0}.
    const size_t first = d.digits.find_first_not_of('0');
    // Empty and all-zero input must leave here, since there is no first digit whose exponent could
    // be kept. Past this point a nonzero digit exists, so the search for the last one can't fail.
    if (first == std::string::npos) return {"", 0};
    d.exponent -= static_cast<int>(first);
    d.digits.erase(0, first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

// Every digit of a positive double: 1100 places hold all 767 significant ones, so no rounding.
decimal exact_decimal(double magnitude) {
    // Large enough for one digit, the point, 1100 places, an exponent such as e-324 and the
    // terminator, 1108 bytes in all.
    char buffer[1200];
    snprintf(buffer, sizeof buffer, "%.1100e", magnitude);
    // Skips the first digit and the point. A minus sign would shift this by one, which is why the
    // argument has to be a magnitude.
    const char* fraction = buffer + 2;
    const char* e        = std::strchr(buffer, 'e');
    return {buffer[0] + std::string(fraction, e), std::atoi(e + 1)};
}

// The first `count` digits of x (count may be 0), rounded to nearest, ties to even.
decimal round_to_count(const decimal& x, int count) {
    std::string kept       = x.digits.substr(0, static_cast<size_t>(std::max(count, 0)));
    // Starts at the size actually kept and not at count. If count is larger than the number of
    // digits, kept is the whole string and rest is empty, where substr(count) would throw.
    const std::string rest = x.digits.substr(kept.size());
    bool up                = false;
    if (!rest.empty() && rest[0] >= '5') {
        // The digits are exact and carry trailing zeros, so a 5 followed only by zeros is a true
        // tie; any later nonzero digit puts the value above half.
        const bool beyond_half =
            rest[0] > '5' || rest.find_first_not_of('0', 1) != std::string::npos;
        // Decides ties. 2.5 to one digit keeps the even 2, while 3.5 goes from the odd 3 to 4.
        // With no digit kept, the implied 0 is even and a tie rounds down.
        const bool odd = !kept.empty() && (kept.back() - '0') % 2 == 1;
        up             = beyond_half || odd;
    }
    // The extra leading 0 leaves room for a carry out of the first digit, and the exponent is
    // raised to match. 9.96 to two digits becomes {\"099\", 1}, then \"100\", and normalises to
    // {\"1\", 1}, which is 10.
    decimal r{"0" + kept, x.exponent + 1};
    if (up) {
        // The run of 9s ends at the added 0 at the latest, so the index can't pass the front of
        // the string.
        size_t i = r.digits.size() - 1;
        while (r.digits[i] == '9') r.digits[i--] = '0';
        ++r.digits[i];
    }
    return normalised(r);
}

decimal round_to_digits(const decimal& x, int digits) {
    return round_to_count(x, digits);
}
// The number of digits to keep is the integer digits, exponent + 1, plus the decimals. A value
// near 33.3 has exponent 1, so 14 decimals mean 16 digits.
decimal round_to_decimals(const decimal& x, int decimals) {
    return round_to_count(x, x.exponent + 1 + decimals);
}

// The limits that separate the two number forms; exponents are those of the first digit after
// rounding.
struct floating_rules {
    int digits;
    int max_fixed_exponent;
    // Lower limit for exponent minus digit count. It caps the decimals of the fixed form, digit
    // count - exponent - 1, at 7 for singles and 16 for doubles. 1.2E-6f gives -6 - 2 = -8 and is
    // still fixed; 1.25E-6f gives -9.
    int min_fixed_spread;
    char letter;
};
constexpr floating_rules single_rules{7, 6, -8, 'E'};
constexpr floating_rules double_rules{16, 15, -17, 'D'};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the text of a finite nonzero x against the definition.
void check_floating_text(double x, const std::string& t, const floating_rules& rules) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << x << " -> \"" << t << "\"");
    // Guards the index below. The ASSERTs here leave only this function, so the calling loops look
    // at HasFatalFailure to stop at the first bad value.
    ASSERT_GE(t.size(), 2u);
    ASSERT_EQ(t[0], x < 0 ? '-' : ' ');

    const decimal exact = exact_decimal(std::fabs(x));
    int precision       = rules.digits;
    decimal rounded     = round_to_digits(exact, precision);
    // The size test comes first because normalising drops trailing zeros, and digit 16 may not
    // exist. The second rounding starts again from the exact value, not from the 16 digits, so no
    // error of a double rounding creeps in. 1 - 2^-53 rounds to sixteen 9s, then with 15 digits to
    // 1.
    if (rules.digits == 16 && rounded.digits.size() == 16 && rounded.digits[15] == '9') {
        precision = 15;
        rounded   = round_to_digits(exact, precision);
    }
    const int s      = static_cast<int>(rounded.digits.size());
    const int e      = rounded.exponent;
    // Uses the digit count and exponent after the final rounding. A carry can raise the exponent
    // and shorten the digits, and so change the form.
    const bool fixed = e <= rules.max_fixed_exponent && e - s >= rules.min_fixed_spread;

    // Read the text back: mantissa digits, where the point was, the exponent.
    size_t i = 1;
    std::string integer_part, fraction;
    while (i < t.size() && is_digit(t[i])) integer_part += t[i++];
    const bool has_point = i < t.size() && t[i] == '.';
    if (has_point) {
        ++i;
        while (i < t.size() && is_digit(t[i])) fraction += t[i++];
        ASSERT_FALSE(fraction.empty());
        ASSERT_NE(fraction.back(), '0') << "trailing zero shown";
    }
    // A value below 1 starts directly with the point, as in \" .5\", so an empty integer part is
    // allowed but a leading 0 is not.
    ASSERT_TRUE(integer_part.empty() || integer_part[0] != '0') << "leading zero shown";
    ASSERT_FALSE(integer_part.empty() && fraction.empty());

    if (fixed) {
        ASSERT_EQ(i, t.size()) << "expected the fixed form";
        // As many decimals as the digits need: 16 digits at exponent 1 give 14. The value goes
        // negative for numbers such as 1000, with one digit at exponent 3, and is then held at 0.
        const int d = std::max(0, s - e - 1);
        ASSERT_EQ(static_cast<int>(fraction.size()), d);
        // The first integer digit has exponent size - 1, which is -1 when there is none. For
        // \".00005\" this starts as {\"00005\", -1} and normalises to {\"5\", -5}.
        const decimal shown =
            normalised({integer_part + fraction, static_cast<int>(integer_part.size()) - 1});
        // Fixed point is x rounded to d decimals; it shows the rounding to `precision` digits
        // unless its integer part is longer than that.
        EXPECT_EQ(shown, round_to_decimals(exact, d));
        // 1234567890123459 has a 9 in place 16, so precision is 15, but its integer part has 16
        // digits and is written in full. There the text rightly differs from the 15-digit
        // rounding, and only the comparison above applies.
        if (e + 1 <= precision) {
            EXPECT_EQ(shown, rounded);
        }
        return;
    }

    ASSERT_LT(i, t.size()) << "expected the exponent form";
    ASSERT_EQ(integer_part.size(), 1u);
    ASSERT_EQ(t[i++], rules.letter);
    ASSERT_LT(i, t.size());
    const char exponent_sign = t[i++];
    ASSERT_TRUE(exponent_sign == '+' || exponent_sign == '-');
    const std::string exponent_digits = t.substr(i);
    const int magnitude               = std::abs(e);
    ASSERT_EQ(exponent_digits.size(), magnitude < 100 ? 2u : 3u);
    for (char c : exponent_digits) ASSERT_TRUE(is_digit(c));
    const int shown_exponent = (exponent_sign == '-' ? -1 : 1) * std::stoi(exponent_digits);
    // The shown digits are compared without normalising them. The checks above already refuse a
    // leading zero and a trailing zero in the fraction, so a correct text is in normal form as it
    // stands.
    EXPECT_EQ((decimal{integer_part + fraction, shown_exponent}), rounded);
}

std::string double_text(double x) {
    char out[number_text_double_size];
    // The length argument is the result of the write, so the buffer is filled before the string
    // copies from it. No temporary is made, and the loops below need no release.
    return {out, static_cast<size_t>(number_text_write_double(x, out))};
}

std::string single_text(float x) {
    char out[number_text_single_size];
    return {out, static_cast<size_t>(number_text_write_single(x, out))};
}

TEST(NumberTextProperty, DoublesByBitPattern) {
    std::mt19937_64 random(1);
    for (int i = 0; i < 150000; ++i) {
        // Random bits spread evenly over all binary exponents, so most values are far outside the
        // fixed range and take the exponent form; the next test concentrates on the rest.
        const double x = std::bit_cast<double>(random());
        // The checker needs a finite, nonzero value: infinities and NaNs have no digits, and zero
        // has no first digit to take an exponent from.
        if (!std::isfinite(x) || x == 0) continue;
        check_floating_text(x, double_text(x), double_rules);
        if (HasFatalFailure()) return;
    }
}

TEST(NumberTextProperty, DoublesNearTheFixedRangeAndShortDecimals) {
    std::mt19937_64 random(2);
    char source[64];
    for (int i = 0; i < 150000; ++i) {
        double x;
        if (i % 2 == 0) {
            // Short decimals and their neighbours: trailing zeros, ties and runs of 9s.
            const int digits = 1 + static_cast<int>(random() % 17);
            std::string mantissa;
            for (int k = 0; k < digits; ++k) mantissa += static_cast<char>('0' + random() % 10);
            // Scales 1 to 17 random digits by 10^-35 to 10^14, which puts many values close to
            // both limits of the fixed form.
            snprintf(source, sizeof source, "%s%se%d", random() % 2 ? "-" : "", mantissa.c_str(),
                     static_cast<int>(random() % 50) - 35);
            x = std::strtod(source, nullptr);
            // A step to the adjacent double turns a short decimal into one with a long tail, often
            // a run of 0s or 9s. From a mantissa of all zeros it reaches the smallest subnormal;
            // without the step such a value is skipped as zero.
            if (random() % 2) x = std::nextafter(x, random() % 2 ? HUGE_VAL : -HUGE_VAL);
        } else {
            // Random significands with exponents from 1E-22 to 1E20.
            const uint64_t biased = 1023 - 73 + random() % 140;
            // The mask keeps the sign and the 52 significand bits, and the chosen exponent fills
            // the gap between them.
            x = std::bit_cast<double>((random() & 0x800FFFFFFFFFFFFF) | biased << 52);
        }
        if (x == 0) continue;
        check_floating_text(x, double_text(x), double_rules);
        if (HasFatalFailure()) return;
    }
}

TEST(NumberTextProperty, Singles) {
    std::mt19937 random(3);
    for (int i = 0; i < 150000; ++i) {
        uint32_t bits = random();
        // Half of them from 1E-10 to 1E9, around the fixed-form limits.
        if (i % 2) bits = (bits & 0x807FFFFF) | ((127 - 34 + random() % 64) << 23);
        const float x = std::bit_cast<float>(bits);
        if (!std::isfinite(x) || x == 0) continue;
        // Widening a float to double is exact, so the checker sees the digits of the single itself
        // and only the rules differ.
        check_floating_text(x, single_text(x), single_rules);
        if (HasFatalFailure()) return;
    }
}

TEST(NumberTextProperty, ExtendedValues) {
    std::mt19937_64 random(4);
    strings_reset();
    const uint32_t mark = string_state().temp_list_count;
    for (int i = 0; i < 60000; ++i) {
        long double x;
        // Odd passes divide 16-bit integers; the divisor has its lowest bit set and so is never
        // zero. Even passes take exponents from -1080 to 1079, beyond both ends of the double
        // range, so results of infinity and zero occur too.
        if (i % 2) {
            // The calculator's quotients of two 16-bit integers.
            x = divide(static_cast<int16_t>(random()), static_cast<int16_t>(random() | 1));
        } else {
            x = extended(random() & 1, static_cast<uint16_t>(16383 - 1080 + random() % 2160),
                         random() | (uint64_t{1} << 63));
        }
        // Each text is a temporary, released after the check.
        const std::string t = text(number_text_extended(x));
        release_temporaries(mark, 0);
        // The checks below use this double and not x, because the text is defined by the value
        // after rounding to double. Rounding x directly to 16 digits could give a different last
        // digit.
        const double rounded = hardware_to_double(x);
        if (std::isinf(rounded)) {
            ASSERT_EQ(t, rounded < 0 ? "-inf" : " inf");
        } else if (rounded == 0) {
            ASSERT_EQ(t, " 0");
        } else {
            check_floating_text(rounded, t, double_rules);
            if (HasFatalFailure()) return;
        }
    }
    strings_reset();
}

} // namespace
} // namespace vorlix
