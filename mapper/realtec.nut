// Realtec's boards (Earth Defense, Funny World & Balloon Boy, Tom Clown,
// Whac-a-Critter, 512 KiB each). After power-on their 8 KiB boot block shows
// everywhere; three registers bank the ROM in: 0x400000 and 0x404000 the low
// and high bits of the first 128 KiB block, a write to 0x402000 the number of
// blocks. The dump maps the ROM from its start, as many blocks as the size
// needs, and reads it. The boot block is the ROM's last 8 KiB.

dofile("normal.nut");

const BLOCK = 0x20000;
const REALTEC_LIMIT = 0x400000;

function cpu_dump(d, size, unused)
{
    if (size > REALTEC_LIMIT)
        throw "realtec.nut reads up to 4 MiB; " + hex(size) + " bytes is more";
    local blocks = (size + BLOCK - 1) / BLOCK;
    if (blocks > 31)
        blocks = 31;
    cpu_write(d, 0x400000, 0, 0x404000, 0, 0x402000, blocks);
    read_range(d, 0, size, size, 0);
}
