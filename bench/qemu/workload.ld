/* QEMU's Versatile/PB: RAM from 0; the image at 64 KiB, its stack at 8 MiB. */
ENTRY(_start)
SECTIONS
{
    . = 0x10000;
    .text : { KEEP(*(.text.start)) *(.text*) *(.rodata*) }
    .data : { *(.data*) }
    .bss : { __bss_start = .; *(.bss*) *(COMMON) __bss_end = .; }
    __stack_top = 0x800000;
}
