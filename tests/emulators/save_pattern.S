| A Mega Drive test ROM that fills its save RAM with a known pattern and then
| waits: byte i of the RAM is (11 + 37 * i) & 0xFF. Built twice, for RAM on
| the odd bytes (8 KiB at 0x200001-0x203FFF) and on both bytes (16 KiB at
| 0x200000-0x203FFF); the header declares which, as cartridges do.

#ifdef BOTH_LANES
#define SAVE_TYPE 0xE0
#define SAVE_START 0x200000
#define SAVE_STEP 1
#define SAVE_BYTES 0x4000
#else
#define SAVE_TYPE 0xF8
#define SAVE_START 0x200001
#define SAVE_STEP 2
#define SAVE_BYTES 0x2000
#endif

        .section .text
        .globl _start
_start:
vectors:
        .long   0x00FFFE00              | initial stack pointer
        .long   entry                   | reset
        .rept   62
        .long   entry
        .endr

header:
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)MDRD 2026.DEC"
        .ascii  "SAVE PATTERN TEST                               "
        .ascii  "SAVE PATTERN TEST                               "
        .ascii  "GM 00000000-00"
        .word   0                       | checksum
        .ascii  "J               "
        .long   0, 0x1FFFF              | ROM range
        .long   0xFF0000, 0xFFFFFF      | work RAM range
        .ascii  "RA"
        .byte   SAVE_TYPE, 0x20
        .long   SAVE_START, SAVE_START + (SAVE_BYTES - 1) * SAVE_STEP
        .ascii  "            "
        .ascii  "                                        "
        .ascii  "JUE             "

entry:
        move.w  #0x2700, %sr
        move.b  0xA10001, %d0           | console version: TMSS from revision 1 on
        andi.b  #0x0F, %d0
        beq.s   1f
        move.l  #0x53454741, 0xA14000   | "SEGA"
1:      move.b  #1, 0xA130F1            | save RAM on (cartridges above 2 MiB need it)
        lea     SAVE_START, %a0
        moveq   #11, %d3
        move.w  #SAVE_BYTES - 1, %d1
2:      move.b  %d3, (%a0)
        adda.l  #SAVE_STEP, %a0
        addi.b  #37, %d3
        dbra    %d1, 2b
3:      bra.s   3b

        .balign 0x20000, 0xFF
