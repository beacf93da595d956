// Mapper script for plain Mega Drive cartridges: up to 4 MiB of ROM from bus
// address 0, and save RAM that the cartridge switches onto the bus when 1 is
// written to 0xA130F1.
//
// cpu_dump and save_dump receive the operation handle and the size to read
// (twice). Their reads must deliver exactly that many bytes, in order.
// save_write receives the handle and the size of the save to write, which
// save_input hands over: the bus image from 0x200000.
//
// A cartridge keeps its registers until it loses power, and the reader's
// initialise does not reset them: a failed or cancelled operation may have
// left save RAM switched over the upper ROM or SSF2 windows on other pages.
// So the ROM dump starts by putting the cartridge into its plain state; its
// reads change no register, and after a failure the plain state is written
// again, whatever happened in between.

// One request of the reader's link per MiB: the fewer requests, the less
// of a dump goes to their own cost.
const CHUNK = 0x100000;         // bytes per cpu_read: 1 MiB
const REPORT = 0x100000;        // a progress line every MiB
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

// Save RAM off and, on cartridges with the SSF2 mapper, windows 1 to 7 on
// pages 1 to 7: the bus then shows the ROM as it is. One batch. The write of
// 0 to 0xA130F1 comes last: Sonic & Knuckles latches D0 of any write to
// 0xA130xx (MAME sk.cpp), and 0 there leaves the cartridge on top at
// 0x300000, not S&K's lock-on ROM.
function plain_state(d)
{
    cpu_write(d, 0xA130F3, 1, 0xA130F5, 2, 0xA130F7, 3, 0xA130F9, 4,
              0xA130FB, 5, 0xA130FD, 6, 0xA130FF, 7, SAVE_CONTROL, 0);
}

// After a failure the first error is the one to report: a failing restore
// (the reader is gone) must not replace it.
function restore_after_failure(d, write)
{
    try {
        write(d);
    } catch (ignored) {
    }
}

function save_off(d)
{
    cpu_write(d, SAVE_CONTROL, 0);
}

function cpu_dump(d, size, unused)
{
    if (size > ROM_LIMIT)
        throw "normal.nut reads up to 4 MiB of ROM; choose the SSF2 mapper for " + hex(size) + " bytes";
    plain_state(d);
    try {
        read_range(d, 0, size, size, 0);
    } catch (e) {
        restore_after_failure(d, plain_state);
        throw e;
    }
}

// Reads `size` bytes of the save RAM's bus image from `start`, with
// show(d) switching the save RAM onto the bus first and hide(d) off again
// after, also after an error.
function read_save(d, start, size, show, hide)
{
    show(d);
    try {
        read_range(d, start, size, size, 0);
    } catch (e) {
        restore_after_failure(d, hide);
        throw e;
    }
    hide(d);
}

function save_on(d)
{
    cpu_write(d, SAVE_CONTROL, 1);
}

// Save RAM sits on the odd bytes from 0x200001. The file is the bus image from
// 0x200000 with the save bytes interleaved with filler bytes, the layout that
// emulators also use for such saves.
function save_dump(d, size, unused)
{
    read_save(d, SAVE_BASE, size, save_on, save_off);
}

const SAVE_INPUT_CHUNK = 0x800; // bytes per save_input call
const SAVE_WRITE_REPORT = 0x2000;

// Writes the bus image from `start` that save_input hands over: two bytes per
// 16-bit write (the even byte in the high half), ten writes a command. On
// 8-bit save RAM only its own lane takes the writes. show(d) switches the
// save RAM on and writable first, hide(d) off at the end, also after an
// error.
function write_save(d, start, size, show, hide)
{
    if (size % 2 != 0)
        throw "a save to write is a whole number of 16-bit words; " + size + " bytes is not";
    show(d);
    try {
        local done = 0;
        while (done < size) {
            local n = size - done < SAVE_INPUT_CHUNK ? size - done : SAVE_INPUT_CHUNK;
            local data = save_input(d, done, n);
            local args = [this, d];
            for (local i = 0; i < n; i += 2) {
                args.push(start + done + i);
                args.push((data[i] << 8) | data[i + 1]);
                if (args.len() == 22) {
                    cpu_write.acall(args);
                    args = [this, d];
                }
            }
            if (args.len() > 2)
                cpu_write.acall(args);
            local before = done;
            done += n;
            if (done / SAVE_WRITE_REPORT != before / SAVE_WRITE_REPORT || done == size)
                print("Wrote " + hex(done) + " of " + hex(size) + " bytes");
        }
    } catch (e) {
        restore_after_failure(d, hide);
        throw e;
    }
    hide(d);
}

// The bus image from 0x200000, with save RAM switched on and writable (bit 1
// of 0xA130F1, write protect, clear).
function save_write(d, size, unused)
{
    write_save(d, SAVE_BASE, size, save_on, save_off);
}
