// SPDX-License-Identifier: MIT
/* rfenc_stdcall_probe: calls a 32-bit __stdcall function by its address with a given number of
 * 4-byte arguments and records what the callee left behind: the stack pointer after it returned
 * and the four registers it must preserve (EBX, ESI, EDI, EBP).
 *
 *   void rfenc_stdcall_probe(const void* function, const uint32_t* args, uint32_t count,
 *                            ProbeRecord* record);   (cdecl)
 *
 * Record layout (uint32 each): 0 ESP at the call (arguments pushed), 4 ESP after the return,
 * 8 EAX after the return, 12..24 EBX ESI EDI EBP given to the callee, 28..40 the same after it.
 * A stdcall callee returns with ESP = ESP at the call + 4 x count.
 *
 * Every register is under test across the call, so the values are caught in this file's own
 * memory first, and the probe's own stack pointer comes back from memory too: a callee that
 * removed the wrong number of bytes cannot derail the caller. One caller at a time. */

    .set EBX_GIVEN, 0xB0B0B0B1
    .set ESI_GIVEN, 0x51515152
    .set EDI_GIVEN, 0xD1D1D1D2
    .set EBP_GIVEN, 0xBEBEBEB3

    .text
    .globl _rfenc_stdcall_probe
_rfenc_stdcall_probe:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, probe_saved_esp
    movl 20(%esp), %eax          /* function */
    movl 24(%esp), %edx          /* args */
    movl 28(%esp), %ecx          /* count */

    /* 16-byte aligned at the call, as compilers keep it. */
    andl $-16, %esp
    leal (,%ecx,4), %ebx
    negl %ebx
    andl $15, %ebx
    subl %ebx, %esp

    /* Arguments right to left: args[0] ends up nearest the return address. */
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%edx,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl %esp, probe_esp_at_call
    movl $EBX_GIVEN, %ebx
    movl $ESI_GIVEN, %esi
    movl $EDI_GIVEN, %edi
    movl $EBP_GIVEN, %ebp
    call *%eax
    movl %esp, probe_esp_after
    movl %eax, probe_eax
    movl %ebx, probe_ebx
    movl %esi, probe_esi
    movl %edi, probe_edi
    movl %ebp, probe_ebp

    movl probe_saved_esp, %esp
    movl 32(%esp), %ecx          /* record */
    movl probe_esp_at_call, %eax
    movl %eax, 0(%ecx)
    movl probe_esp_after, %eax
    movl %eax, 4(%ecx)
    movl probe_eax, %eax
    movl %eax, 8(%ecx)
    movl $EBX_GIVEN, 12(%ecx)
    movl $ESI_GIVEN, 16(%ecx)
    movl $EDI_GIVEN, 20(%ecx)
    movl $EBP_GIVEN, 24(%ecx)
    movl probe_ebx, %eax
    movl %eax, 28(%ecx)
    movl probe_esi, %eax
    movl %eax, 32(%ecx)
    movl probe_edi, %eax
    movl %eax, 36(%ecx)
    movl probe_ebp, %eax
    movl %eax, 40(%ecx)

    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .bss
    .balign 4
probe_saved_esp:   .space 4
probe_esp_at_call: .space 4
probe_esp_after:   .space 4
probe_eax:         .space 4
probe_ebx:         .space 4
probe_esi:         .space 4
probe_edi:         .space 4
probe_ebp:         .space 4
