// Super Fighter Team's SF-002 board (Legend of Wukong): 2176 KiB of ROM and
// save RAM on the odd bytes from 0x3C0001, on the bus from power-on. Genesis
// Plus GX (md_cart.c) gives the board no register at 0xA130xx, so nothing
// switches the save RAM (MAME's rom.cpp lets 0xA130F1 switch it, as on Sega's
// boards, without a source that the board does). A write with bit 7 set to
// 0x000000-0x00FFFF shows ROM 0x000000-0x1BFFFF again at 0x200000; the ROM
// dump writes nothing there, so it reads the ROM as it is after power-on.

dofile("normal.nut");

const SF002_SAVE_BASE = 0x3C0000;

function always_on(d)
{
}

function save_dump(d, size, unused)
{
    read_save(d, SF002_SAVE_BASE, size, always_on, always_on);
}

function save_write(d, size, unused)
{
    write_save(d, SF002_SAVE_BASE, size, always_on, always_on);
}
