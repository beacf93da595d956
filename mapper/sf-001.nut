// Super Fighter Team's SF-001 board as Beggar Prince's last revision has it
// (Genesis Plus GX md_cart.c, mapper_sf001_w; sram.c: header checksum
// 0x3E08): 4 MiB of ROM, linear after power-on, and one register written at
// 0x000E00. Bit 7 set shows 32 KiB of save RAM on the odd bytes of
// 0x3C0000-0x3FFFFF (and ROM 0x380000 at 0x000000-0x03FFFF); bits 5-7 clear
// show the ROM again. Bit 6 would switch the cartridge off and bit 5 lock the
// register until power-off: neither is ever written.

dofile("normal.nut");

const SF001_REGISTER = 0x000E00;
const SF001_SAVE_ON = 0x80;
const SF001_SAVE_BASE = 0x3C0000;
const SF001_ROM_LIMIT = 0x400000;

function sf001_save_on(d)
{
    cpu_write(d, SF001_REGISTER, SF001_SAVE_ON);
}

function sf001_plain(d)
{
    cpu_write(d, SF001_REGISTER, 0);
}

// A run that ended early may have left the save RAM over the ROM.
function cpu_dump(d, size, unused)
{
    if (size > SF001_ROM_LIMIT)
        throw "sf-001.nut reads up to 4 MiB of ROM; " + hex(size) + " bytes is more";
    sf001_plain(d);
    try {
        read_range(d, 0, size, size, 0);
    } catch (e) {
        restore_after_failure(d, sf001_plain);
        throw e;
    }
}

function save_dump(d, size, unused)
{
    read_save(d, SF001_SAVE_BASE, size, sf001_save_on, sf001_plain);
}

function save_write(d, size, unused)
{
    write_save(d, SF001_SAVE_BASE, size, sf001_save_on, sf001_plain);
}
