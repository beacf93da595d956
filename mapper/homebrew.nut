// Mapper script for homebrew boards: up to 4 MiB of plain ROM from bus
// address 0 and battery-backed save RAM on the odd bytes from 0x200001.
//
// cpu_dump and save_dump receive the operation handle and the size to read
// (twice). Their reads must deliver exactly that many bytes, in order.
//
// These boards have no registers at 0xA130F1 to 0xA130FF, so the batch that
// puts save RAM off and SSF2 windows 1 to 7 on pages 1 to 7 around the ROM
// dump changes nothing on them; on a cartridge that has those registers
// (another mapper type chosen by mistake, or state an earlier operation left
// behind, which a cartridge keeps until it loses power) it makes the bus show
// the ROM as it is.

const CHUNK = 0x80000;          // bytes per cpu_read: 512 KiB
const REPORT = 0x80000;         // a progress line every 512 KiB
const ROM_LIMIT = 0x400000;     // what the 68000 sees without a mapper
const SAVE_BASE = 0x200000;
const SAVE_CONTROL = 0xA130F1;

function hex(value)
{
    local digits = "0123456789ABCDEF";
    local text = "";
    for (local i = 0; i < 6 || value > 0; i++) {
        text = digits[value & 15].tochar() + text;
        value = value >> 4;
    }
    return "0x" + text;
}

// Reads `length` bytes of the bus from `address` on. `done` bytes of `total`
// were read before; returns the new count.
function read_range(d, address, length, total, done)
{
    local end = address + length;
    while (address < end) {
        local n = end - address < CHUNK ? end - address : CHUNK;
        cpu_read(d, address, n);
        address += n;
        done += n;
        if (done % REPORT == 0 || done == total)
            print("Read " + hex(done) + " of " + hex(total) + " bytes");
    }
    return done;
}

// One batch: windows 1 to 7 on pages 1 to 7, then save RAM off, last for a
// board that latches D0 of any write to 0xA130xx (Sonic & Knuckles, MAME
// sk.cpp).
function plain_state(d)
{
    cpu_write(d, 0xA130F3, 1, 0xA130F5, 2, 0xA130F7, 3, 0xA130F9, 4,
              0xA130FB, 5, 0xA130FD, 6, 0xA130FF, 7, SAVE_CONTROL, 0);
}

function cpu_dump(d, size, unused)
{
    if (size > ROM_LIMIT)
        throw "homebrew.nut reads up to 4 MiB of ROM; choose the SSF2 mapper for " + hex(size) + " bytes";
    plain_state(d);
    try {
        read_range(d, 0, size, size, 0);
    } catch (e) {
        // The first error is the one to report, even if the reader is gone.
        try {
            plain_state(d);
        } catch (ignored) {
        }
        throw e;
    }
    plain_state(d);
}

// The file is the bus image from 0x200000: the save bytes interleaved with
// filler bytes, the layout that emulators also use for such saves. Save RAM
// is switched on first, as emulators expect of every board: a board without
// the register ignores the write; one with it shows its save only then.
function save_dump(d, size, unused)
{
    cpu_write(d, SAVE_CONTROL, 1);
    try {
        read_range(d, SAVE_BASE, size, size, 0);
    } catch (e) {
        try {
            cpu_write(d, SAVE_CONTROL, 0);
        } catch (ignored) {
        }
        throw e;
    }
    cpu_write(d, SAVE_CONTROL, 0);
}

// A save is written as on plain cartridges: save RAM from 0x200000, switched
// on by 0xA130F1. normal.nut beside this script has the writer; loading it
// here, once the write has begun, replaces this function with it.
function save_write(d, size, unused)
{
    dofile("normal.nut");
    return ::save_write(d, size, unused);
}
