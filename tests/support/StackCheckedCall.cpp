#include "StackCheckedCall.h"

#if defined(__i386__)
static_assert(offsetof(CallResult, floatValue) == 4 && offsetof(CallResult, registersKept) == 8);
// The callee-saved registers of i386 __cdecl are ebx, esi, edi and ebp; edi holds the
// stack pointer the call must leave, ebp our frame.
__asm__(R"(
    .text
    .globl zalvoStackCheckedCall
zalvoStackCheckedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    leal (,%ecx,4), %eax
    movl %esp, %edx
    subl %eax, %edx
    andl $-16, %edx
    subl 20(%ebp), %edx
    movl %edx, %esp
    movl 12(%ebp), %esi
    movl %esp, %edi
    cld
    rep movsl
    movl %esp, %edi
    movl $0x5a5a1234, %ebx
    movl $0x3c3c5678, %esi
    call *8(%ebp)
    movl 24(%ebp), %ecx
    movl %eax, 0(%ecx)
    cmpl $0, 28(%ebp)
    je 1f
    fstps 4(%ecx)
1:
    xorl %eax, %eax
    cmpl $0x5a5a1234, %ebx
    jne 2f
    cmpl $0x3c3c5678, %esi
    jne 2f
    movl $1, %eax
2:
    movl %eax, 8(%ecx)
    movl %esp, %eax
    subl %edi, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#elif defined(__x86_64__) && defined(_WIN32)
static_assert(offsetof(CallResult, floatValue) == 8 && offsetof(CallResult, registersKept) == 12);
// The 64-bit Windows convention: the first four arguments in rcx, rdx, r8 and r9 or, for a
// float, in xmm0 to xmm3 by position; the rest on the stack above 32 bytes of shadow space;
// rbx, rsi, rdi, rbp and r12 to r15 kept by the callee. The stack stays 16-byte aligned.
__asm__(R"(
    .text
    .globl zalvoStackCheckedCall
zalvoStackCheckedCall:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rbx
    pushq %rsi
    pushq %rdi
    pushq %r12
    movq %rcx, %r12
    movq %rdx, %rsi
    movq %r8, %rcx
    leaq 0(,%rcx,8), %rdx
    cmpq $32, %rdx
    jae 1f
    movq $32, %rdx
1:
    movq %rsp, %rax
    subq %rdx, %rax
    andq $-16, %rax
    subq %r9, %rax
    movq %rax, %rsp
    movq %rsp, %rdi
    cld
    rep movsq
    movq 0(%rsp), %rcx
    movq 8(%rsp), %rdx
    movq 16(%rsp), %r8
    movq 24(%rsp), %r9
    movq 0(%rsp), %xmm0
    movq 8(%rsp), %xmm1
    movq 16(%rsp), %xmm2
    movq 24(%rsp), %xmm3
    movq %rsp, %rdi
    movq $0x5a5a12345a5a1234, %rbx
    movq $0x3c3c56783c3c5678, %rsi
    call *%r12
    movq 48(%rbp), %rcx
    movq %rax, 0(%rcx)
    movss %xmm0, 8(%rcx)
    xorl %eax, %eax
    movq $0x5a5a12345a5a1234, %rdx
    cmpq %rdx, %rbx
    jne 2f
    movq $0x3c3c56783c3c5678, %rdx
    cmpq %rdx, %rsi
    jne 2f
    movl $1, %eax
2:
    movl %eax, 12(%rcx)
    movq %rsp, %rax
    subq %rdi, %rax
    leaq -32(%rbp), %rsp
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret
)");
#else
#error "the calling-convention thunk is written for i386 and 64-bit Windows"
#endif
