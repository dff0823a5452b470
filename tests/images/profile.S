@ A small image of known functions for the profile and coverage tests: main
@ runs ROUNDS rounds, each a loop calling a leaf LEAF_CALLS times, a Thumb
@ function called through BX that calls a Thumb leaf with BL, and a tail
@ call (returning with MOV PC, LR) and a SWI; then it waits for timer 0's
@ interrupt, whose handler sets `flag`.
@ After the rounds it idles forever. Lines marked "never runs" do not run.

    .syntax unified
    .equ ROUNDS, 10
    .equ LEAF_CALLS, 4
    .equ TIMER0, 1 << 13

    .text
    .arm
    .global main
    .type main, %function
main:
    adr     r5, flag
    mov     r4, #ROUNDS
round:
    bl      work
    adr     r3, thumb_sum
    orr     r3, r3, #1
    mov     lr, pc
    bx      r3
    bl      tail_caller
    swi     0
wait:
    ldr     r0, [r5]
    cmp     r0, #0
    beq     wait
    mov     r0, #0
    str     r0, [r5]
    subs    r4, r4, #1
    bne     round
    cmp     r4, #0
    bne     never
done:
    b       done
never:
    mov     r0, #1          @ never runs
    b       never           @ never runs
    .size main, .-main

    .type work, %function
work:
    push    {r4, lr}
    mov     r4, #LEAF_CALLS
1:  bl      leaf
    subs    r4, r4, #1
    bne     1b
    pop     {r4, pc}
    .size work, .-work

    .type leaf, %function
leaf:
    add     r0, r0, #1
    bx      lr
    .size leaf, .-leaf

    .type tail_caller, %function
tail_caller:
    mov     r0, #7
    b       tail_target
    .size tail_caller, .-tail_caller

    .type tail_target, %function
tail_target:
    add     r0, r0, #1
    mov     pc, lr
    .size tail_target, .-tail_target

    .global irq_handler
    .type irq_handler, %function
irq_handler:
    push    {r0, r1}
    mov     r0, #0x01E00000
    orr     r0, r0, #0x24   @ I_ISPC
    mov     r1, #TIMER0
    str     r1, [r0]
    adr     r0, flag
    mov     r1, #1
    str     r1, [r0]
    pop     {r0, r1}
    subs    pc, lr, #4
    .size irq_handler, .-irq_handler

    .global swi_handler
    .type swi_handler, %function
swi_handler:
    movs    pc, lr
    .size swi_handler, .-swi_handler

    .thumb
    .type thumb_sum, %function
    .thumb_func
thumb_sum:
    push    {lr}
    movs    r0, #0
    movs    r1, #3
1:  bl      thumb_add
    subs    r1, r1, #1
    bne     1b
    pop     {r2}
    bx      r2
    .size thumb_sum, .-thumb_sum

    .type thumb_add, %function
    .thumb_func
thumb_add:
    adds    r0, r0, r1
    bx      lr
    .size thumb_add, .-thumb_add

    .align 2
flag:
    .word   0
