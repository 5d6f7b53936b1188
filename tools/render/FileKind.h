// What kind of thing a path names, in words for a sentence.
#pragma once

#include <sys/types.h>

#include <string>

// "a folder", "a pipe (FIFO)", "a character device", ...
std::string fileKindOf(mode_t mode);
