// Acclaim's 32 Mbit boards with a serial EEPROM (24C02 to 24C65) behind an
// LZ95A53 PAL: NBA Jam TE, NFL Quarterback Club and '96, Frank Thomas Big
// Hurt Baseball, College Slam. The PAL tells writes apart by their strobes
// (Genesis Plus GX, eeprom_i2c.c): a 16-bit write anywhere in
// 0x200000-0x2FFFFF switches, D0 = 1 putting the ROM there (as at power-on)
// and D0 = 0 the chip's data line; only byte writes clock the chip (SDA from
// D0 of a byte to 0x200001, SCL from D0 of one to 0x200000).
//
// This reader writes 16-bit words only (cpu_write), so on these boards it
// can switch but never clock the chip: the save can be neither read nor
// written, and save_dump and save_write refuse. The ROM dump writes D0 = 1
// first, so that an earlier write of 0 (any program's) cannot leave the
// chip over 1 MiB of the ROM.

dofile("normal.nut");

const ACCLAIM_SWITCH = 0x200000;
const ACCLAIM_ROM = 0x0001;

plain_cpu_dump <- cpu_dump;

function cpu_dump(d, size, unused)
{
    cpu_write(d, ACCLAIM_SWITCH, ACCLAIM_ROM);
    plain_cpu_dump(d, size, unused);
}

function acclaim_no_save()
{
    throw "the Acclaim 32M board clocks its EEPROM with byte writes, and this reader makes 16-bit writes only "
        + "(a 16-bit write is the board's switch between ROM and EEPROM): its save cannot be read or written "
        + "through this reader";
}

function save_dump(d, size, unused)
{
    acclaim_no_save();
}

function save_write(d, size, unused)
{
    acclaim_no_save();
}
