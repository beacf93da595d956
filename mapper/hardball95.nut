// HardBall '95: 3 MiB of ROM and 32 KiB of save RAM on the odd bytes of
// 0x300001-0x30FFFF, on the bus from power-on, with no register to switch it
// (MAME cart/sram.cpp, megadrive_rom_hardball95_device; Gens/GS: "does NOT
// have $A130F1 register"; Genesis Plus GX maps it at power-on, above the
// ROM). The save file is its bus image from 0x300000, as Genesis Plus GX
// keeps it (its 64 KiB save buffer indexed by the address's low 16 bits).

dofile("normal.nut");

const HARDBALL_SAVE_BASE = 0x300000;

function always_on(d)
{
}

function save_dump(d, size, unused)
{
    read_save(d, HARDBALL_SAVE_BASE, size, always_on, always_on);
}

function save_write(d, size, unused)
{
    write_save(d, HARDBALL_SAVE_BASE, size, always_on, always_on);
}
