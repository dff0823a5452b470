/*
 * The phone image. The boot monitor loads every PT_LOAD segment into SDRAM,
 * zeroes what the file does not hold (.bss, the frame buffer) and jumps to
 * main, so main must be the image's first instruction and nothing may need
 * start-up code: there is no crt0 and no static constructor is ever run.
 *
 * Segments: code and constants (R E); data and .bss (RW, .bss beyond the
 * file size); the frame buffer once it has contents (RW, nothing in the file).
 */
ENTRY(main)

MEMORY
{
    /* Up to the frame buffer. */
    IMAGE (rwx) : ORIGIN = 0x0C100000, LENGTH = 0x00200000
    /* Up to the sound clips at 0x0C400000. */
    FRAMEBUF (rw) : ORIGIN = 0x0C300000, LENGTH = 0x00100000
}

SECTIONS
{
    /*
     * Every function and object of the phone's own modules stays in the
     * image, called or not, so that each driver's whole interface is there;
     * --gc-sections trims only what comes from the libraries.
     */
    .text :
    {
        KEEP(*(.text.main))
        KEEP(:*(.text .text.*))
        *(.text .text.*)
        *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)
    } > IMAGE

    .rodata :
    {
        KEEP(:*(.rodata .rodata.*))
        *(.rodata .rodata.*)
    } > IMAGE

    .init_array :
    {
        KEEP(*(.preinit_array .init_array .init_array.* .ctors .ctors.*))
    } > IMAGE

    /* On a page of its own, writable data gets a segment of its own. */
    .data : ALIGN(0x1000)
    {
        KEEP(:*(.data .data.*))
        *(.data .data.*)
    } > IMAGE

    .bss :
    {
        KEEP(:*(.bss .bss.*))
        *(.bss .bss.*)
        *(COMMON)
    } > IMAGE

    .lcdbuffer (NOLOAD) :
    {
        KEEP(*(.lcdbuffer))
    } > FRAMEBUF

    /*
     * Nothing unwinds, exceptions being off, and nothing runs after main,
     * which never returns.
     */
    /DISCARD/ :
    {
        *(.ARM.exidx .ARM.exidx.* .ARM.extab .ARM.extab.*)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported: the monitor starts main directly")
