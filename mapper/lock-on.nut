// Sonic & Knuckles, alone or with a cartridge locked on top. S&K's own ROM
// (2 MiB) sits at 0, the top cartridge's ROM from 0x200000, and S&K's 256 KiB
// lock-on ROM replaces what is at 0x300000 while bit 0 of 0xA130F1 is set.
// A dump reads the bus in that order, which is how the combined images of the
// pairs are laid out: S&K + Sonic 1 (2.5 MiB), S&K + Sonic 2 (3.25 MiB: the
// lock-on ROM after Sonic 2's 1 MiB), S&K + Sonic 3 (4 MiB: Sonic 3 whole).
// So the lock-on ROM is switched in unless the top cartridge's header says it
// has ROM of its own past 0x300000. What is read past a pair's end is cut by
// the size the database knows.

dofile("normal.nut");

// normal.nut's constants are not seen here: a file's constants are known
// only to what is compiled after them.
const LOCK_ON_LIMIT = 0x400000;
const TOP_BASE = 0x200000;
const UPPER_BASE = 0x300000;
const LOCK_ON_CONTROL = 0xA130F1;

function bus_long(d, address)
{
    local value = 0;
    for (local i = 0; i < 4; i++)
        value = (value << 8) | cpu_read_byte(d, address + i);
    return value;
}

// Whether a cartridge on top answers with a header ("SEGA" at 0x100) whose
// ROM reaches past 0x300000.
function top_reaches_upper(d)
{
    if (bus_long(d, TOP_BASE + 0x100) != 0x53454741)
        return false;
    return bus_long(d, TOP_BASE + 0x1A4) >= UPPER_BASE - TOP_BASE;
}

function lock_on_off(d)
{
    cpu_write(d, LOCK_ON_CONTROL, 0);
}

function cpu_dump(d, size, unused)
{
    if (size > LOCK_ON_LIMIT)
        throw "lock-on.nut reads up to 4 MiB: S&K with a cartridge on top; " + hex(size) + " bytes is more";
    lock_on_off(d);
    try {
        local lower = size < UPPER_BASE ? size : UPPER_BASE;
        local done = read_range(d, 0, lower, size, 0);
        if (size > UPPER_BASE) {
            if (!top_reaches_upper(d))
                cpu_write(d, LOCK_ON_CONTROL, 1);
            read_range(d, UPPER_BASE, size - UPPER_BASE, size, done);
        }
    } catch (e) {
        restore_after_failure(d, lock_on_off);
        throw e;
    }
    lock_on_off(d);
}
