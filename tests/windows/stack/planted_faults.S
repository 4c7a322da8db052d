// SPDX-License-Identifier: MIT
/* Functions of two 4-byte arguments with known faults, for the probe to prove on itself that it
 * sees each kind: one correct __stdcall function (returns 7), then one fault each. */

    .text
    .globl _rfenc_planted_correct
_rfenc_planted_correct:
    movl $7, %eax
    ret $8

    /* Removes one argument of two. */
    .globl _rfenc_planted_short_cleanup
_rfenc_planted_short_cleanup:
    movl $7, %eax
    ret $4

    /* Leaves both arguments to the caller, as a cdecl function does. */
    .globl _rfenc_planted_caller_cleanup
_rfenc_planted_caller_cleanup:
    movl $7, %eax
    ret

    .globl _rfenc_planted_clobbers_ebx
_rfenc_planted_clobbers_ebx:
    movl $7, %eax
    xorl %ebx, %ebx
    ret $8

    .globl _rfenc_planted_clobbers_esi
_rfenc_planted_clobbers_esi:
    movl $7, %eax
    incl %esi
    ret $8

    .globl _rfenc_planted_clobbers_edi
_rfenc_planted_clobbers_edi:
    movl $7, %eax
    notl %edi
    ret $8

    .globl _rfenc_planted_clobbers_ebp
_rfenc_planted_clobbers_ebp:
    movl $7, %eax
    movl %esp, %ebp
    ret $8
