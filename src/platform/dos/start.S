/* Start-up of a .COM program, and the one DOS call that needs its own stack
   handling (EXEC). The first instructions run on any PC: on a CPU before the
   386, the program's cpu_message is shown and it ends with status 1. */

    .section .text.entry, "ax"
    .code16
    .globl _start
_start:
    /* FLAGS bits 12 to 15 stay set on an 8086 and clear on a 286. */
    pushf
    pop %bx
    mov %bx, %ax
    and $0x0fff, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xf000, %ax
    cmp $0xf000, %ax
    je .Lold_cpu
    mov %bx, %ax
    or $0xf000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %bx
    popf
    test $0xf000, %ax
    jz .Lold_cpu

    /* A 386: the stack after .bss (its upper half clear, as the compiled
       code addresses through ESP), .bss zeroed, the rest of memory given
       back to DOS so that a child program can have it. */
    cld
    movl $stack_top, %esp
    xorl %eax, %eax
    movl %eax, %ebp
    mov $bss_start, %di
    mov $bss_end, %cx
    sub %di, %cx
    rep stosb
    mov $0x4a00, %ax
    mov $program_paragraphs, %bx
    int $0x21

    .code16gcc
    /* The compiled code takes its first three arguments in EAX, EDX and ECX
       (-mregparm=3). */
    calll dos_arguments
    movl $dos_argv, %edx
    calll main
    /* main returned: its status, in EAX, ends the program. */
    calll _Z8dos_exiti

    .code16
.Lold_cpu:
    mov $cpu_message, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4c01, %ax
    int $0x21

/* Ctrl+C and Ctrl+Break (int 23h) while the dialogue reads keys: ignored. */
    .globl dos_ignore_break
dos_ignore_break:
    iret

/* bool dos_exec(const char* program, const unsigned char* tail, unsigned& status)
   EXEC (AH=4Bh AL=0) with the environment inherited and blank FCBs. DOS 2
   keeps no register across it, and a 32-bit child may leave the upper
   halves of any: every one is put back from here. */
    .text
    .code16gcc
    .globl _Z8dos_execPKcPKhRj
_Z8dos_execPKcPKhRj:
    pushal
    movl %esp, %cs:.Lsaved_esp
    movw %cs, %ax
    movw %ax, .Lblock_tail + 2
    movw %ax, .Lblock_fcb1 + 2
    movw %ax, .Lblock_fcb2 + 2
    movl 40(%esp), %eax          /* tail */
    movw %ax, .Lblock_tail
    movl 36(%esp), %edx          /* program */
    movw $.Lblock, %bx
    movw $0x4b00, %ax
    int $0x21
    cli
    movw %cs, %bx
    movw %bx, %ss
    movw %bx, %ds
    movw %bx, %es
    movl %cs:.Lsaved_esp, %esp
    sti
    cld
    setnc %cl                    /* ran */
    jc .Lexec_status
    movb $0x4d, %ah
    int $0x21
.Lexec_status:
    movzwl %ax, %eax             /* the child's end, or the error */
    movl 44(%esp), %ebx          /* status */
    movl %eax, (%ebx)
    movzbl %cl, %eax
    movl %eax, 28(%esp)          /* popal's EAX: the result */
    popal
    retl

    .data
    .balign 4
.Lsaved_esp:
    .long 0
.Lblock:
    .word 0                      /* the environment: a copy of ours */
.Lblock_tail:
    .word 0, 0
.Lblock_fcb1:
    .word .Lblank_fcb, 0
.Lblock_fcb2:
    .word .Lblank_fcb, 0
.Lblank_fcb:
    .byte 0
    .ascii "           "
    .byte 0, 0, 0, 0
