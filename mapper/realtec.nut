// Realtec's boards (Earth Defense, Funny World & Balloon Boy, Tom Clown,
// Whac-a-Critter, 512 KiB each). After power-on their 8 KiB boot block (the
// ROM's last 8 KiB) shows everywhere, and three registers at 0x400000,
// 0x402000 and 0x404000 map the ROM in. The emulators read them
// differently: Genesis Plus GX (md_cart.c) takes D0-D1 of 0x402000 as ROM
// address bits 17-18 forced, 0x404000 as their values and D0 of 0x400000 as
// the one switch that maps the ROM (until the power goes); MAME and BlastEm
// latch the high byte, 0x402000 the number of 128 KiB blocks, 0x404000 and
// 0x400000 the bank's low and high bits. One sequence maps the whole ROM from
// its start in all three:
//   0x402000 <- 0x0404   GPGX: no bit forced; MAME, BlastEm: 4 blocks
//   0x404000 <- 0x0000   GPGX: (no bit forced); MAME, BlastEm: bank 0
//   0x400000 <- 0x0001   GPGX: the ROM mapped; MAME, BlastEm: bank 0
// (PicoDrive takes byte writes only, which this reader cannot make.) Then
// the 512 KiB repeat over the ROM area (GPGX: no ROM pin takes the bus's
// bits 19-21); a read past them shows that mirror, which tells the dump
// where the ROM ends.

dofile("normal.nut");

const REALTEC_AREA = 0x400000;

function cpu_dump(d, size, unused)
{
    if (size > REALTEC_AREA)
        throw "realtec.nut reads up to 4 MiB; " + hex(size) + " bytes is more";
    cpu_write(d, 0x402000, 0x0404, 0x404000, 0x0000, 0x400000, 0x0001);
    read_range(d, 0, size, size, 0);
}
