// Mapper script for plain Mega Drive cartridges: up to 4 MiB of ROM from bus
// address 0, and save RAM that the cartridge switches onto the bus when 1 is
// written to 0xA130F1.
//
// cpu_dump and save_dump receive the operation handle and the size to read
// (twice). Their reads must deliver exactly that many bytes, in order.

const CHUNK = 0x10000;          // bytes per cpu_read: 64 KiB, aligned
const REPORT = 0x80000;         // a progress line every 512 KiB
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

function cpu_dump(d, size, unused)
{
    read_range(d, 0, size, size, 0);
}

// Save RAM sits on the odd bytes from 0x200001. The file is the bus image from
// 0x200000 with the save bytes interleaved with filler bytes, the layout that
// emulators also use for such saves.
function save_dump(d, size, unused)
{
    cpu_write(d, SAVE_CONTROL, 1);
    read_range(d, SAVE_BASE, size, size, 0);
    cpu_write(d, SAVE_CONTROL, 0);
}
