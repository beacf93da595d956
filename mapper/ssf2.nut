// Mapper script for cartridges with the SSF2 mapper, for ROMs over 4 MiB (up
// to 32 MiB, any byte size). The bus shows eight windows of 512 KiB; window 0
// always holds page 0, and a write of a page number (0 to 63) to 0xA130F3,
// 0xA130F5, ..., 0xA130FF puts that page into window 1, 2, ..., 7. Save RAM,
// where there is any, is switched onto the bus by writing 1 to 0xA130F1.
//
// cpu_dump and save_dump receive the operation handle and the size to read
// (twice). Their reads must deliver exactly that many bytes, in order.
//
// A cartridge keeps its registers until it loses power, and the reader's
// initialise does not reset them: a failed or cancelled operation may have
// left save RAM switched on or windows on other pages. So the ROM dump starts
// by putting the cartridge into its plain state and puts it back there at the
// end, whatever happened in between.

const CHUNK = 0x80000;          // bytes per cpu_read: 512 KiB
const REPORT = 0x80000;         // a progress line every 512 KiB
const WINDOW = 0x80000;         // bytes per window and per page
const WINDOWS = 8;
const PAGES = 64;               // the page registers take 6 bits
const SAVE_BASE = 0x200000;
const SAVE_CONTROL = 0xA130F1;
const PAGE_REGISTERS = 0xA130F1; // window w's page register is at PAGE_REGISTERS + 2 * w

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

// Puts pages first, first + 1, ... into windows 1 to count with one batch of
// register writes.
function map_pages(d, first, count)
{
    local batch = [this, d];
    for (local window = 1; window <= count; window++) {
        batch.push(PAGE_REGISTERS + 2 * window);
        batch.push(first + window - 1);
    }
    cpu_write.acall(batch);
}

// Save RAM off and windows 1 to 7 on pages 1 to 7: the bus then shows the
// first 4 MiB of the ROM as they are. One batch, the write of 0 to 0xA130F1
// last: a board that latches D0 of any write to 0xA130xx (Sonic & Knuckles,
// MAME sk.cpp) keeps that one.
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

function read_rom(d, size)
{
    // The first 4 MiB are on the bus as they are; the rest comes through
    // windows 1 to 7, seven pages at a time.
    local direct = size < WINDOW * WINDOWS ? size : WINDOW * WINDOWS;
    local done = read_range(d, 0, direct, size, 0);
    local page = WINDOWS;
    while (done < size) {
        local left = size - done;
        local count = (left + WINDOW - 1) / WINDOW;
        if (count > WINDOWS - 1)
            count = WINDOWS - 1;
        map_pages(d, page, count);
        local length = left < count * WINDOW ? left : count * WINDOW;
        done = read_range(d, WINDOW, length, size, done);
        page += count;
    }
}

function cpu_dump(d, size, unused)
{
    if (size > WINDOW * PAGES)
        throw "the SSF2 mapper reaches 32 MiB of ROM; " + hex(size) + " bytes is more";
    plain_state(d);
    try {
        read_rom(d, size);
    } catch (e) {
        restore_after_failure(d, plain_state);
        throw e;
    }
    plain_state(d);
}

// Save RAM sits on the odd bytes from 0x200001. The file is the bus image from
// 0x200000 with the save bytes interleaved with filler bytes, the layout that
// emulators also use for such saves.
function save_dump(d, size, unused)
{
    cpu_write(d, SAVE_CONTROL, 1);
    try {
        read_range(d, SAVE_BASE, size, size, 0);
    } catch (e) {
        restore_after_failure(d, save_off);
        throw e;
    }
    save_off(d);
}

// A save is written as on plain cartridges: save RAM from 0x200000, switched
// on by 0xA130F1. normal.nut beside this script has the writer; loading it
// here, once the write has begun, replaces this function with it.
function save_write(d, size, unused)
{
    dofile("normal.nut");
    return ::save_write(d, size, unused);
}
