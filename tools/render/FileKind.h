// What kind of thing a path names, in words for a sentence.
#pragma once

#include <sys/types.h>

#include <string>

// "a folder", "a FIFO (named pipe)", "a character device", ...
std::string fileKindOf(mode_t mode);
