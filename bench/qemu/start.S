@ Entry of the QEMU side of the benchmark: a stack, the workload, then
@ semihosting's exit, which ends QEMU with status 0.
    .section .text.start, "ax"
    .global _start
    .arm
_start:
    ldr sp, =__stack_top
    bl workload
    mov r0, #0x18                 @ SYS_EXIT
    ldr r1, =0x20026              @ ADP_Stopped_ApplicationExit
    svc 0x123456
1:  b 1b
