@ Boot monitor ROM of the virtual board.
@
@ At reset it runs the PLL at 64 MHz, turns every peripheral clock on, sets
@ UART0 up as the line to its host (115200 8N1 by polling, no FIFOs, PE1 and
@ PE2 in their TXD0 and RXD0 functions), points every slot of the ISR slot
@ table at a halt loop, gives every processor mode a stack below the slot
@ table and enters the image's entry point in SVC mode with IRQ and FIQ
@ enabled. The image finds UART0 as the monitor used it, so that what it
@ prints before setting the UART up itself still reaches the host. The
@ loader has already copied the image into SDRAM and written its entry point
@ into the word at 0x104. The watchdog is left as reset leaves it: running.
@
@ Every exception vector, and in vectored interrupt mode every source's own
@ vector, jumps through its slot of the table without changing any register:
@ the handler starts with every register, SP, LR and SPSR as the processor
@ left them.

    .syntax unified
    .arm
    .text

    .equ SLOTS,     0x0C7FFF00
    .equ PLLCON,    0x01D80000
    .equ PLL_64MHZ, 0x00038021
    .equ CLKCON,    0x01D80004
    .equ ALL_CLOCKS, 0x7FF8         @ every peripheral clock on, no power saving
    .equ PCONE,     0x01D20028
    .equ PE1_PE2,   0x3C            @ the two pins' fields in PCONE
    .equ PE1_TXD0_PE2_RXD0, 0x28    @ both fields 10
    .equ UART0,     0x01D00000
    .equ ULCON,     0x00
    .equ UCON,      0x04
    .equ UFCON,     0x08
    .equ UMCON,     0x0C
    .equ UBRDIV,    0x28
    .equ LINE_8N1,  0x03
    .equ POLLING,   0x05            @ receive and transmit mode 01
    .equ BAUD_115200, 34            @ 64 MHz / ((34 + 1) x 16) = 114286 baud

    .equ MODE_FIQ, 0x11
    .equ MODE_IRQ, 0x12
    .equ MODE_SVC, 0x13
    .equ MODE_ABT, 0x17
    .equ MODE_UND, 0x1B
    .equ MODE_SYS, 0x1F
    .equ NO_INT,   0xC0

    @ Stack tops, one region per mode, downwards from the slot table.
    .equ STACK_IRQ, 0x0C7FFF00
    .equ STACK_FIQ, 0x0C7FDF00
    .equ STACK_ABT, 0x0C7FCF00
    .equ STACK_UND, 0x0C7FBF00
    .equ STACK_SYS, 0x0C7FAF00
    .equ STACK_SVC, 0x0C7F8F00

@ Jump through the slot at \slot, leaving every register as it was: the slot's
@ contents replace a stack word that the final LDM pops into PC.
.macro DISPATCH slot
    sub     sp, sp, #4
    stmfd   sp!, {r0}
    ldr     r0, =\slot
    ldr     r0, [r0]
    str     r0, [sp, #4]
    ldmfd   sp!, {r0, pc}
    .ltorg
.endm

    .global _start
_start:
    b       reset                   @ 0x00
    b       undef                   @ 0x04
    b       swi                     @ 0x08
    b       pabort                  @ 0x0C
    b       dabort                  @ 0x10
    b       .                       @ 0x14 reserved
    b       irq                     @ 0x18 non-vectored IRQ
    b       fiq                     @ 0x1C

    @ Vectored mode: the interrupt controller sends the CPU's IRQ fetch here,
    @ one word per source.
    b       eint0                   @ 0x20
    b       eint1                   @ 0x24
    b       eint2                   @ 0x28
    b       eint3                   @ 0x2C
    b       eint4567                @ 0x30
    b       tick                    @ 0x34
    b       .                       @ 0x38
    b       .                       @ 0x3C
    b       zdma0                   @ 0x40
    b       zdma1                   @ 0x44
    b       bdma0                   @ 0x48
    b       bdma1                   @ 0x4C
    b       wdt                     @ 0x50
    b       uerr01                  @ 0x54
    b       .                       @ 0x58
    b       .                       @ 0x5C
    b       timer0                  @ 0x60
    b       timer1                  @ 0x64
    b       timer2                  @ 0x68
    b       timer3                  @ 0x6C
    b       timer4                  @ 0x70
    b       timer5                  @ 0x74
    b       .                       @ 0x78
    b       .                       @ 0x7C
    b       urxd0                   @ 0x80
    b       urxd1                   @ 0x84
    b       iic                     @ 0x88
    b       sio                     @ 0x8C
    b       utxd0                   @ 0x90
    b       utxd1                   @ 0x94
    b       .                       @ 0x98
    b       .                       @ 0x9C
    b       rtc                     @ 0xA0
    .org 0xC0
    b       adc                     @ 0xC0

    @ The board's harness calls firmware functions with this as their
    @ return address and stops when the PC gets here.
    .org 0x100
call_return:
    b       call_return

    .org 0x104
entry_point:
    .word   0

reset:
    ldr     r0, =PLLCON
    ldr     r1, =PLL_64MHZ
    str     r1, [r0]

    ldr     r0, =CLKCON
    ldr     r1, =ALL_CLOCKS
    str     r1, [r0]

    ldr     r0, =PCONE
    ldr     r1, [r0]
    bic     r1, r1, #PE1_PE2
    orr     r1, r1, #PE1_TXD0_PE2_RXD0
    str     r1, [r0]

    ldr     r0, =UART0
    mov     r1, #0
    str     r1, [r0, #UMCON]
    str     r1, [r0, #UFCON]
    mov     r1, #LINE_8N1
    str     r1, [r0, #ULCON]
    mov     r1, #BAUD_115200
    str     r1, [r0, #UBRDIV]
    mov     r1, #POLLING
    str     r1, [r0, #UCON]

    ldr     r0, =SLOTS
    ldr     r1, =halt
    mov     r2, #34
1:  str     r1, [r0], #4
    subs    r2, r2, #1
    bne     1b

    msr     cpsr_c, #(MODE_IRQ | NO_INT)
    ldr     sp, =STACK_IRQ
    msr     cpsr_c, #(MODE_FIQ | NO_INT)
    ldr     sp, =STACK_FIQ
    msr     cpsr_c, #(MODE_ABT | NO_INT)
    ldr     sp, =STACK_ABT
    msr     cpsr_c, #(MODE_UND | NO_INT)
    ldr     sp, =STACK_UND
    msr     cpsr_c, #(MODE_SYS | NO_INT)
    ldr     sp, =STACK_SYS
    msr     cpsr_c, #(MODE_SVC | NO_INT)
    ldr     sp, =STACK_SVC

    ldr     r12, entry_point
    ldr     lr, =main_returned
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    msr     cpsr_c, #MODE_SVC
    bx      r12

main_returned:
    b       main_returned

@ Where a slot points until the image installs its own handler.
halt:
    b       halt

    .ltorg

undef:    DISPATCH (SLOTS + 0x04)
swi:      DISPATCH (SLOTS + 0x08)
pabort:   DISPATCH (SLOTS + 0x0C)
dabort:   DISPATCH (SLOTS + 0x10)
irq:      DISPATCH (SLOTS + 0x18)
fiq:      DISPATCH (SLOTS + 0x1C)

@ Interrupt slots: SLOTS + 0x20 + 4 x the source's bit in INTMSK.
adc:      DISPATCH (SLOTS + 0x20 + 4 * 0)
rtc:      DISPATCH (SLOTS + 0x20 + 4 * 1)
utxd1:    DISPATCH (SLOTS + 0x20 + 4 * 2)
utxd0:    DISPATCH (SLOTS + 0x20 + 4 * 3)
sio:      DISPATCH (SLOTS + 0x20 + 4 * 4)
iic:      DISPATCH (SLOTS + 0x20 + 4 * 5)
urxd1:    DISPATCH (SLOTS + 0x20 + 4 * 6)
urxd0:    DISPATCH (SLOTS + 0x20 + 4 * 7)
timer5:   DISPATCH (SLOTS + 0x20 + 4 * 8)
timer4:   DISPATCH (SLOTS + 0x20 + 4 * 9)
timer3:   DISPATCH (SLOTS + 0x20 + 4 * 10)
timer2:   DISPATCH (SLOTS + 0x20 + 4 * 11)
timer1:   DISPATCH (SLOTS + 0x20 + 4 * 12)
timer0:   DISPATCH (SLOTS + 0x20 + 4 * 13)
uerr01:   DISPATCH (SLOTS + 0x20 + 4 * 14)
wdt:      DISPATCH (SLOTS + 0x20 + 4 * 15)
bdma1:    DISPATCH (SLOTS + 0x20 + 4 * 16)
bdma0:    DISPATCH (SLOTS + 0x20 + 4 * 17)
zdma1:    DISPATCH (SLOTS + 0x20 + 4 * 18)
zdma0:    DISPATCH (SLOTS + 0x20 + 4 * 19)
tick:     DISPATCH (SLOTS + 0x20 + 4 * 20)
eint4567: DISPATCH (SLOTS + 0x20 + 4 * 21)
eint3:    DISPATCH (SLOTS + 0x20 + 4 * 22)
eint2:    DISPATCH (SLOTS + 0x20 + 4 * 23)
eint1:    DISPATCH (SLOTS + 0x20 + 4 * 24)
eint0:    DISPATCH (SLOTS + 0x20 + 4 * 25)
