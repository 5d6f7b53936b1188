#include "TerminalText.h"

#include <cstdio>

namespace {

// The length of the UTF-8 sequence of a printable character at text[i], 0 for a control
// character (C0, DEL or C1) or bytes that are not UTF-8 (overlong forms included).
size_t printableLength(const std::string& text, size_t i)
{
    auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return lead < 0x20 || lead == 0x7f ? 0 : 1;
    const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
    const unsigned char second = byte(i + 1);
    const bool c1Control = lead == 0xc2 && second < 0xa0;
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    const bool invalid = (lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) ||
                         (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second >= 0x90);
    return c1Control || invalid ? 0 : length;
}

}  // namespace

std::string terminalText(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const size_t length = printableLength(text, i);
        if (length == 0) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(text[i]));
            shown += code;
            ++i;
            continue;
        }
        if (text[i] == '\\')
            shown += '\\';
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}
