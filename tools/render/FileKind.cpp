/*
 * Tests the mode's type bits one kind after another and returns the matching phrase; links show
 * only in a mode from lstat, as stat follows them.
 */
#include "FileKind.h"

#include <sys/stat.h>

std::string fileKindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return S_ISREG(mode) ? "a regular file" : "not a regular file";
}
