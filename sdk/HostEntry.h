// What a function the host calls directly needs before its first instruction.
#pragma once

// An i386 host may call with the stack aligned to 4 bytes only (the 32-bit conventions
// promise no more), while SSE2 code keeps 16-byte values on the stack with aligned moves.
// Every function the host calls realigns its own frame; the x86-64 conventions always give
// 16 bytes, so there the mark costs nothing. A macro: an attribute cannot be named otherwise.
#if defined(__i386__)
#define HOST_ENTRY __attribute__((force_align_arg_pointer))
#else
#define HOST_ENTRY
#endif
