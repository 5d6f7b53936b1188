// Text as the bindings hand it to hosts and take it from them: copying into fixed rooms (of
// bytes or of UTF-16 units), reading a host's text as plain ASCII, and the decimal numbers
// the display writes and a user types. No interface's types: every binding shares these.
#pragma once

#include <cstddef>

// Copies at most room - 1 characters of source and a NUL into destination, which holds
// room units; reads no further than source's NUL or its first room - 1 characters (a
// host's text may lack the NUL). A null source is the empty text. The characters are
// widened unit by unit, so ASCII comes out as ASCII in UTF-16 as well.
template <typename Unit>
void copyText(Unit* destination, const char* source, int room)
{
    if (!destination || room <= 0)
        return;
    int length = 0;
    for (; source && length < room - 1 && source[length]; ++length)
        destination[length] = static_cast<Unit>(static_cast<unsigned char>(source[length]));
    destination[length] = 0;
}

template <typename Unit, std::size_t Room>
void copyText(Unit (&destination)[Room], const char* source)
{
    copyText(static_cast<Unit*>(destination), source, static_cast<int>(Room));
}

// The host's text as ASCII, blanks at either end dropped; false for any character beyond
// ASCII, or for a text longer than the room (no text we show is).
template <typename Unit, std::size_t Room>
bool asciiOf(const Unit* text, char (&ascii)[Room])
{
    constexpr int kRoom = static_cast<int>(Room);
    int length = 0;
    for (; length < kRoom - 1 && text[length]; ++length) {
        if (static_cast<unsigned long>(text[length]) > 0x7e)
            return false;
        ascii[length] = static_cast<char>(text[length]);
    }
    if (text[length] && length == kRoom - 1)
        return false;
    while (length > 0 && ascii[length - 1] == ' ')
        --length;
    ascii[length] = 0;
    int start = 0;
    while (ascii[start] == ' ')
        ++start;
    for (int i = 0; i <= length - start; ++i)
        ascii[i] = ascii[start + i];
    return true;
}

// The same word in either case ("on", "ON", "On").
bool sameLetters(const char* text, const char* word);

// A plain decimal number ("0.5", "-1", ".25", "+3."); false for anything else. The value is
// the correctly rounded double of the text when it has at most 15 significant digits and
// at most 22 digits after the point (the digits then make an exact integer and the scale an
// exact power of ten, so the one division rounds once). Longer texts keep their first 17
// significant digits, the rest cut off, and may land a few units in the last place away.
bool parseDecimal(const char* text, double& value);

// The value as a decimal of at most maxLength characters (and a NUL), the fraction
// truncated: 0.5 with room for eight reads "0.500000", 12.5 "12.50000". Magnitudes of
// 100000 and more read "huge" or "-huge", not a number "nan".
void writeTruncatedDecimal(float value, char* text, int maxLength);
