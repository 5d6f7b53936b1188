#include "Text.h"

#include <cmath>
#include <cstdint>

bool sameLetters(const char* text, const char* word)
{
    for (; *text && *word; ++text, ++word)
        if ((*text | 0x20) != (*word | 0x20))
            return false;
    return *text == *word;
}

bool parseDecimal(const char* text, double& value)
{
    constexpr int kMaxDigits = 17;  // all that a double can tell apart
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    std::uint64_t digits = 0;
    int kept = 0;
    int scale = 0;  // powers of ten to multiply (> 0) or divide (< 0) by
    int seen = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++seen) {
        if (kept < kMaxDigits) {
            digits = digits * 10 + static_cast<std::uint64_t>(*text - '0');
            kept += digits > 0;
        } else {
            ++scale;
        }
    }
    if (*text == '.')
        for (++text; *text >= '0' && *text <= '9'; ++text, ++seen)
            if (kept < kMaxDigits) {
                digits = digits * 10 + static_cast<std::uint64_t>(*text - '0');
                kept += digits > 0;
                --scale;
            }
    if (seen == 0 || *text)
        return false;
    double power = 1.0;
    for (int i = 0; i < (scale < 0 ? -scale : scale) && i < 400; ++i)
        power *= 10.0;
    const double magnitude = static_cast<double>(digits);
    value = scale < 0 ? magnitude / power : magnitude * power;
    if (negative)
        value = -value;
    return true;
}

void writeTruncatedDecimal(float value, char* text, int maxLength)
{
    if (!text || maxLength < 0)
        return;
    // Room for any magnitude below 100000 at any sensible limit; longer limits are cut here.
    constexpr int kRoom = 31;
    const int limit = maxLength < kRoom ? maxLength : kRoom;

    const double v = value;
    if (std::isnan(v)) {
        copyText(text, "nan", limit + 1);
        return;
    }
    const double magnitude = std::fabs(v);
    if (!(magnitude < 100000.0)) {
        copyText(text, v < 0 ? "-huge" : "huge", limit + 1);
        return;
    }

    // 10^n, each the nearest double (exact to 10^22): the correctly rounded power, the same
    // on every machine, where C libraries differ (at 10^23, a tie, for one).
    constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
                                       1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30};
    static_assert(sizeof kPowersOfTen / sizeof kPowersOfTen[0] >= kRoom, "a power per digit");

    char buffer[kRoom + 1];
    int length = 0;
    if (v < 0)
        buffer[length++] = '-';

    char whole[6];
    int wholeDigits = 0;
    for (long integer = static_cast<long>(std::floor(magnitude)); wholeDigits == 0 || integer > 0;
         integer /= 10)
        whole[wholeDigits++] = static_cast<char>('0' + integer % 10);
    while (wholeDigits > 0)
        buffer[length++] = whole[--wholeDigits];

    const int fractionDigits = limit - length - 1;
    if (fractionDigits > 0) {
        buffer[length++] = '.';
        // Digits from the last to the first, each the integer part of m modulo 10: the
        // fraction is truncated, so 0.7f (0.69999998...) reads 0.699999.
        double m = std::fmod(magnitude, 1.0) * kPowersOfTen[fractionDigits];
        for (int digit = fractionDigits - 1; digit >= 0; --digit) {
            buffer[length + digit] =
                m == 0.0 ? '0' : static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
            m /= 10.0;
        }
        length += fractionDigits;
    }
    buffer[length] = 0;
    copyText(text, buffer, limit + 1);
}
