/* The DOS player's interrupt handlers. They may interrupt DOS itself, on
   DOS's stack, so they are written here, touch only what they save, and
   reach the player's variables through CS (a .COM has one segment). */

    .code16
    .text

/* The card's interrupt: a block of the buffer has been played. The DSP is
   answered (a read of its acknowledge port), a card that plays one block
   per command (the SB 1.x) is given the next at once, the block counted and
   the interrupt controllers told. */
    .globl card_interrupt
card_interrupt:
    push %ax
    push %dx
    movw %cs:card_ack_port, %dx
    inb %dx, %al
    cmpb $0, %cs:card_reissue
    je 2f
    movw %cs:card_write_port, %dx
1:  inb %dx, %al
    testb $0x80, %al
    jnz 1b
    movb $0x14, %al
    outb %al, %dx
3:  inb %dx, %al
    testb $0x80, %al
    jnz 3b
    movb %cs:card_block_length, %al
    outb %al, %dx
4:  inb %dx, %al
    testb $0x80, %al
    jnz 4b
    movb %cs:card_block_length + 1, %al
    outb %al, %dx
2:  addl $1, %cs:card_blocks_played
    movb $0x20, %al
    cmpb $0, %cs:card_irq_high
    je 5f
    outb %al, $0xa0
5:  outb %al, $0x20
    pop %dx
    pop %ax
    iret

/* Ctrl+C and Ctrl+Break (int 23h): noted, for the player to stop the card
   and put everything back before it ends. */
    .globl break_interrupt
break_interrupt:
    movb $1, %cs:break_pressed
    iret

/* A critical error (int 24h): the call fails, rather than DOS ending the
   player with the card still playing into its memory. */
    .globl critical_interrupt
critical_interrupt:
    movb $3, %al
    iret
