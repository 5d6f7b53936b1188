// Text from a library or a preset file, made fit for a terminal: control characters and
// bytes that are not UTF-8 as \xNN and the backslash doubled, so no escape sequence in a
// file reaches the terminal and what is shown reads back unambiguously.
#pragma once

#include <string>

std::string terminalText(const std::string& text);
