// Super Fighter Team's SF-001 board as the first Beggar Prince cartridges
// have it: 4 MiB of ROM, and save RAM on the odd bytes from 0x400001, past
// the ROM area, on the bus from power-on with no register to switch it
// (Genesis Plus GX sram.c "older revisions (use uncommon area)", md_cart.c:
// the board has no register at 0xA130xx). The save file is its bus image
// from 0x400000.

dofile("normal.nut");

const SF001_EARLY_SAVE_BASE = 0x400000;

function always_on(d)
{
}

function save_dump(d, size, unused)
{
    read_save(d, SF001_EARLY_SAVE_BASE, size, always_on, always_on);
}

function save_write(d, size, unused)
{
    write_save(d, SF001_EARLY_SAVE_BASE, size, always_on, always_on);
}
