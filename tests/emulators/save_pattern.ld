/* The test ROM from address 0: code and header in one section. */
OUTPUT_ARCH(m68k)
ENTRY(_start)
SECTIONS
{
    . = 0;
    .text : { *(.text) }
    /DISCARD/ : { *(*) }
}
