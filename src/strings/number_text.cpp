#include "strings/number_text.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace vorlix {

namespace {

// Decimal digits of magnitude behind the sign position out[0]; returns the text length.
int32_t write_unsigned_with_sign(uint64_t magnitude, char sign, char* out) {
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const auto count = static_cast<int32_t>(digits + sizeof digits - first);
    out[0]           = sign;
    std::memcpy(out + 1, first, static_cast<size_t>(count));
    return count + 1;
}

// The parameters of the floating form for one type.
struct floating_format {
    int digits;             // significant digits P of the scientific rendering
    int max_fixed_exponent; // largest decimal exponent shown in fixed form
    int min_fixed_spread;   // smallest exponent minus significant digits shown in fixed form
    char letter;            // exponent letter of the exponent form
};

constexpr floating_format single_format{number_text_single_digits, 6, -8, 'E'};
constexpr floating_format double_format{number_text_double_digits, 15, -17, 'D'};

// A positive finite value correctly rounded to a number of significant digits.
struct rendering {
    char digits[17]; // the significant digits, the first one nonzero
    int exponent;    // decimal exponent of the first digit
};

// std::to_chars in scientific form with a precision is correctly rounded (ties to even) like
// printf's %E under round to nearest, costs a fraction of it and ignores the thread's rounding
// mode, which glibc's printf would follow.
void render(double magnitude, int digits, rendering& r) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, magnitude,
                                      std::chars_format::scientific, digits - 1);
    // Layout: d.ddd...e+XX with at least two exponent digits.
    r.digits[0] = text[0];
    std::memcpy(r.digits + 1, text + 2, static_cast<size_t>(digits - 1));
    const char* p  = text + digits + 1; // the 'e'
    const bool neg = p[1] == '-';
    int exponent   = 0;
    for (p += 2; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    r.exponent = neg ? -exponent : exponent;
}

int32_t write_floating(double x, const floating_format& format, char* out) {
    const uint64_t bits    = std::bit_cast<uint64_t>(x);
    const bool negative    = (bits >> 63) != 0;
    const double magnitude = negative ? -x : x;
    out[0]                 = negative ? '-' : ' ';
    if (!(magnitude <= std::numeric_limits<double>::max())) {
        if (magnitude != magnitude) {
            std::memcpy(out, " nan", 4);
        } else {
            std::memcpy(out + 1, "inf", 3);
        }
        return 4;
    }
    if (magnitude == 0) {
        std::memcpy(out, " 0", 2);
        return 2;
    }

    rendering r;
    render(magnitude, format.digits, r);
    // The 16-digit rendering, kept when a 9 in its last place makes it render again with 15.
    rendering full{};
    bool rendered_again = false;
    if (format.digits == 16 && r.digits[15] == '9') {
        full = r;
        render(magnitude, 15, r);
        r.digits[15]   = '0';
        rendered_again = true;
    }
    int s = format.digits;
    while (r.digits[s - 1] == '0') --s; // stops at the nonzero first digit
    const int e = r.exponent;

    char* p = out + 1;
    if (e <= format.max_fixed_exponent && e - s >= format.min_fixed_spread) {
        if (e >= 0) {
            // Fixed point shows every integer digit; only an integer of 16 digits has more of
            // them than the 15-digit rendering, and x rounded to an integer is then the
            // 16-digit rendering.
            const char* integer_digits =
                rendered_again && e == format.digits - 1 && full.exponent == e ? full.digits
                                                                               : r.digits;
            std::memcpy(p, integer_digits, static_cast<size_t>(e + 1));
            p += e + 1;
            if (s > e + 1) {
                *p++ = '.';
                std::memcpy(p, r.digits + e + 1, static_cast<size_t>(s - e - 1));
                p += s - e - 1;
            }
        } else {
            // Below 1: the leading "0" of fixed point is dropped.
            *p++ = '.';
            for (int i = -1; i > e; --i) *p++ = '0';
            std::memcpy(p, r.digits, static_cast<size_t>(s));
            p += s;
        }
    } else {
        *p++ = r.digits[0];
        if (s > 1) {
            *p++ = '.';
            std::memcpy(p, r.digits + 1, static_cast<size_t>(s - 1));
            p += s - 1;
        }
        *p++        = format.letter;
        *p++        = e < 0 ? '-' : '+';
        const int m = e < 0 ? -e : e;
        if (m >= 100) *p++ = static_cast<char>('0' + m / 100);
        *p++ = static_cast<char>('0' + m / 10 % 10);
        *p++ = static_cast<char>('0' + m % 10);
    }
    return static_cast<int32_t>(p - out);
}

string_desc* finish(string_desc* s, int32_t length) {
    s->length = length;
    return s;
}

string_desc* signed_text(int64_t value, int32_t size) {
    string_desc* s = string_new(size, true);
    return finish(s, number_text_write_int64(value, reinterpret_cast<char*>(s->text)));
}

string_desc* unsigned_text(uint64_t value, int32_t size) {
    string_desc* s = string_new(size, true);
    return finish(s, number_text_write_uint64(value, reinterpret_cast<char*>(s->text)));
}

} // namespace

int32_t number_text_write_int64(int64_t value, char* out) {
    // Negating in unsigned arithmetic keeps the most negative value exact.
    const uint64_t bits = static_cast<uint64_t>(value);
    return value < 0 ? write_unsigned_with_sign(0 - bits, '-', out)
                     : write_unsigned_with_sign(bits, ' ', out);
}

int32_t number_text_write_uint64(uint64_t value, char* out) {
    return write_unsigned_with_sign(value, ' ', out);
}

int32_t number_text_write_single(float value, char* out) {
    return write_floating(static_cast<double>(value), single_format, out);
}

int32_t number_text_write_double(double value, char* out) {
    return write_floating(value, double_format, out);
}

double extended_to_double(const long double& value) {
    static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10,
                  "long double must be the 80-bit extended format");
    uint64_t significand;
    uint16_t sign_exponent;
    std::memcpy(&significand, &value, 8);
    std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);

    constexpr uint64_t integer_bit = uint64_t{1} << 63;
    constexpr uint64_t infinity    = 0x7FF0000000000000;
    constexpr uint64_t quiet_nan   = 0x7FF8000000000000;
    const uint64_t sign            = uint64_t{sign_exponent} >> 15 << 63;
    const int biased               = sign_exponent & 0x7FFF;

    if (biased == 0x7FFF) {
        const bool is_infinity = significand == integer_bit;
        return std::bit_cast<double>(sign | (is_infinity ? infinity : quiet_nan));
    }
    if (biased != 0 && (significand & integer_bit) == 0) return std::bit_cast<double>(quiet_nan);
    if (significand == 0) return std::bit_cast<double>(sign);

    // value = significand * 2^(max(biased, 1) - 16383 - 63); top is its leading bit.
    const int top = 63 - std::countl_zero(significand);
    int exponent  = (biased == 0 ? 1 : biased) - 16383 - 63 + top;
    if (exponent > 1023) return std::bit_cast<double>(sign | infinity);
    // Bits dropped below the double's last place: 52 fraction bits when normal, the fixed last
    // place 2^-1074 when subnormal. At least 11, since a leading bit below 52 only occurs in the
    // far subnormal range.
    const int shift = exponent >= -1022 ? top - 52 : top - exponent - 1074;
    uint64_t kept;
    bool round_up;
    if (shift < 64) {
        kept                = significand >> shift;
        const uint64_t rest = significand & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        round_up            = rest > half || (rest == half && (kept & 1) != 0);
    } else {
        kept     = 0;
        round_up = shift == 64 && significand > integer_bit;
    }
    kept += round_up ? 1 : 0;

    if (exponent < -1022) {
        // Subnormal: a carry into bit 52 gives the smallest normal value by itself.
        return std::bit_cast<double>(sign | kept);
    }
    if (kept == uint64_t{1} << 53) {
        kept >>= 1;
        if (++exponent > 1023) return std::bit_cast<double>(sign | infinity);
    }
    return std::bit_cast<double>(sign | uint64_t(exponent + 1023) << 52 |
                                 (kept & ((uint64_t{1} << 52) - 1)));
}

string_desc* number_text_int8(int8_t value) {
    return signed_text(value, number_text_int8_size);
}
string_desc* number_text_int16(int16_t value) {
    return signed_text(value, number_text_int16_size);
}
string_desc* number_text_int32(int32_t value) {
    return signed_text(value, number_text_int32_size);
}
string_desc* number_text_int64(int64_t value) {
    return signed_text(value, number_text_int64_size);
}
string_desc* number_text_uint8(uint8_t value) {
    return unsigned_text(value, number_text_uint8_size);
}
string_desc* number_text_uint16(uint16_t value) {
    return unsigned_text(value, number_text_uint16_size);
}
string_desc* number_text_uint32(uint32_t value) {
    return unsigned_text(value, number_text_uint32_size);
}
string_desc* number_text_uint64(uint64_t value) {
    return unsigned_text(value, number_text_uint64_size);
}

string_desc* number_text_single(float value) {
    string_desc* s = string_new(number_text_single_size, true);
    return finish(s, number_text_write_single(value, reinterpret_cast<char*>(s->text)));
}

string_desc* number_text_double(double value) {
    string_desc* s = string_new(number_text_double_size, true);
    return finish(s, number_text_write_double(value, reinterpret_cast<char*>(s->text)));
}

string_desc* number_text_extended(const long double& value) {
    return number_text_double(extended_to_double(value));
}

} // namespace vorlix
