// Serial EEPROMs of the 24C family, read over their two-wire (I2C) bus.
// Loaded by a board's script (dofile("i2c_eeprom.nut")), which first sets
// EEPROM_WIRING to a table:
//   name    the wiring, as a failure names it
//   write   the bus address whose 16-bit writes drive the lines
//   read    the bus address whose byte shows the data line
//   mask    the bit of that byte that is the data line
//   lines   function (sda, scl): the value to write for those line levels
// save_dump then reads the whole chip into the file, its bytes in address
// order (the layout emulators keep such saves in); save_write writes the
// bytes save_input hands over, a page at a time, and waits after each page
// until the chip has stored it. The chip follows from the
// size: 128 bytes is an X24C01 (address and direction in one byte), up to
// 2 KiB a 24C02-24C16 (one address byte, three more bits in the control
// byte), above that a 24C32-24C65 (two address bytes).
//
// Each clock edge is one bus write and each data bit one bus read: reading a
// byte takes 8 batches of writes and 8 single-byte reads, so a 24C65 (8 KiB)
// needs about 131,000 commands. Writes are gathered into batches of ten.
//
// A low data line means an acknowledge and a 0 bit only where a chip drives
// it: a line that reads low whatever is sent (no chip on this wiring, bits
// that do not reach the chip) would read as a chip of zeros that takes every
// byte. So before the first START and after the last STOP of a transfer the
// released line must read high, and before a transfer a control byte that no
// EEPROM answers (device type 0010; every 24C02 to 24C65 answers 1010 only)
// must read a not-acknowledge. An X24C01 takes any first byte as its address,
// so it has no such probe; the released line's checks hold for it too.

dofile("normal.nut");

const EEPROM_REPORT = 256;      // a progress line every 256 bytes

eeprom_pending <- [];

function eeprom_flush(d)
{
    if (eeprom_pending.len() == 0)
        return;
    local args = [this, d];
    foreach (value in eeprom_pending) {
        args.push(EEPROM_WIRING.write);
        args.push(value);
    }
    eeprom_pending = [];
    cpu_write.acall(args);
}

function eeprom_lines(d, sda, scl)
{
    eeprom_pending.push(EEPROM_WIRING.lines(sda, scl));
    if (eeprom_pending.len() == 10)
        eeprom_flush(d);
}

function eeprom_data(d)
{
    eeprom_flush(d);
    return (cpu_read_byte(d, EEPROM_WIRING.read) & EEPROM_WIRING.mask) != 0 ? 1 : 0;
}

function eeprom_wiring_name()
{
    return "name" in EEPROM_WIRING ? EEPROM_WIRING.name : "this board's wiring";
}

function eeprom_absent(why)
{
    throw "no EEPROM answered on the " + eeprom_wiring_name() + ": " + why;
}

// With both lines released nothing but a chip in mid-transfer drives SDA,
// and none is: it must read high.
function eeprom_check_released(d, when)
{
    eeprom_lines(d, 1, 1);
    if (eeprom_data(d) == 0)
        eeprom_absent("the data line reads low " + when + ", with nothing driving it");
}

// SDA falls while SCL is high.
function eeprom_start(d)
{
    eeprom_lines(d, 1, 0);
    eeprom_lines(d, 1, 1);
    eeprom_lines(d, 0, 1);
    eeprom_lines(d, 0, 0);
}

// SDA rises while SCL is high.
function eeprom_stop(d)
{
    eeprom_lines(d, 0, 0);
    eeprom_lines(d, 0, 1);
    eeprom_lines(d, 1, 1);
}

// A chip left in the middle of a transfer (an operation that was stopped)
// lets go of SDA within nine clocks; the STOP then puts it at rest.
function eeprom_recover(d)
{
    for (local i = 0; i < 9; i++) {
        eeprom_lines(d, 1, 0);
        eeprom_lines(d, 1, 1);
    }
    eeprom_lines(d, 1, 0);
    eeprom_stop(d);
    eeprom_flush(d);
}

// Sends one byte, most significant bit first; true when the chip pulled SDA
// low on the ninth clock.
function eeprom_send(d, byte)
{
    for (local bit = 7; bit >= 0; bit--) {
        local level = (byte >> bit) & 1;
        eeprom_lines(d, level, 0);
        eeprom_lines(d, level, 1);
        eeprom_lines(d, level, 0);
    }
    eeprom_lines(d, 1, 0);
    eeprom_lines(d, 1, 1);
    local ack = eeprom_data(d) == 0;
    eeprom_lines(d, 1, 0);
    return ack;
}

// Receives one byte; acknowledges it when more are wanted.
function eeprom_receive(d, more)
{
    local byte = 0;
    for (local bit = 0; bit < 8; bit++) {
        eeprom_lines(d, 1, 0);
        eeprom_lines(d, 1, 1);
        byte = (byte << 1) | eeprom_data(d);
    }
    local level = more ? 0 : 1;
    eeprom_lines(d, level, 0);
    eeprom_lines(d, level, 1);
    eeprom_lines(d, level, 0);
    eeprom_lines(d, 1, 0);
    return byte;
}

function eeprom_expect(d, acknowledged, what)
{
    if (acknowledged)
        return;
    eeprom_stop(d);
    eeprom_flush(d);
    throw "the EEPROM on the " + eeprom_wiring_name() + " did not acknowledge " + what
        + ": is it of this size?";
}

// The first byte of a transfer: a chip that does not take it is not there.
function eeprom_expect_chip(d, acknowledged, what)
{
    if (acknowledged)
        return;
    eeprom_stop(d);
    eeprom_flush(d);
    eeprom_absent(what + " was not acknowledged (is the chip of this size?)");
}

// Once before a transfer, with the chip at rest: the released line reads
// high, and a control byte no EEPROM answers reads a not-acknowledge.
function eeprom_check_line(d, size)
{
    eeprom_check_released(d, "before a START");
    if (size <= 128)
        return;
    eeprom_start(d);
    local answered = eeprom_send(d, 0x21);
    eeprom_stop(d);
    if (answered)
        eeprom_absent("a control byte no EEPROM answers was acknowledged, so a low data line is not a chip's answer");
    eeprom_check_released(d, "after a STOP");
}

// Addresses the chip's byte `at` and turns the bus around for reading.
function eeprom_address_for_read(d, size, at)
{
    eeprom_start(d);
    if (size <= 128) {
        eeprom_expect_chip(d, eeprom_send(d, ((at & 0x7F) << 1) | 1), "its address");
        return;
    }
    local control = 0xA0;
    if (size <= 2048) {
        control = 0xA0 | (((at >> 8) & 7) << 1);
        eeprom_expect_chip(d, eeprom_send(d, control), "its control byte");
    } else {
        eeprom_expect_chip(d, eeprom_send(d, control), "its control byte");
        eeprom_expect(d, eeprom_send(d, (at >> 8) & 0xFF), "the address's high byte");
    }
    eeprom_expect(d, eeprom_send(d, at & 0xFF), "the address");
    eeprom_start(d);
    eeprom_expect(d, eeprom_send(d, control | 1), "the read request");
}

function eeprom_check_size(size)
{
    if (size != 128 && size != 256 && size != 512 && size != 1024 && size != 2048
        && size != 4096 && size != 8192)
        throw "a serial EEPROM holds 128 bytes to 8 KiB, a power of two; " + size + " bytes is none";
}

// Reads the chip from address 0 to its end in one sequential read.
function eeprom_read_all(d, size)
{
    eeprom_check_size(size);
    eeprom_recover(d);
    eeprom_check_line(d, size);
    eeprom_address_for_read(d, size, 0);
    local bytes = [this, d];
    for (local at = 0; at < size; at++) {
        bytes.push(eeprom_receive(d, at + 1 < size));
        if (bytes.len() == 2 + EEPROM_REPORT || at + 1 == size) {
            dump_append.acall(bytes);
            bytes = [this, d];
            print("Read " + (at + 1) + " of " + size + " EEPROM bytes");
        }
    }
    eeprom_stop(d);
    eeprom_check_released(d, "after the read's STOP");
    eeprom_flush(d);
}

function save_dump(d, size, unused)
{
    try {
        eeprom_read_all(d, size);
    } catch (e) {
        eeprom_pending = [];
        restore_after_failure(d, eeprom_end);
        throw e;
    }
    eeprom_rest(d);
}

function eeprom_end(d)
{
    eeprom_recover(d);
    eeprom_rest(d);
}

// What the board's lines are left at between operations; a board may
// replace it (one that switches the chip over ROM switches it off).
function eeprom_rest(d)
{
}

// Bytes a page write may hold: the smallest page of the chips of that size
// (X24C01 and X24C02: 4; 24C04 to 24C16: 16; 24C32 to 24C65: 32).
function eeprom_page(size)
{
    return size <= 256 ? 4 : size <= 2048 ? 16 : 32;
}

// Addresses the chip's byte `at` for writing; true when each byte was taken.
function eeprom_address_for_write(d, size, at)
{
    eeprom_start(d);
    if (size <= 128)
        return eeprom_send(d, (at & 0x7F) << 1);
    if (size <= 2048) {
        if (!eeprom_send(d, 0xA0 | (((at >> 8) & 7) << 1)))
            return false;
    } else if (!eeprom_send(d, 0xA0) || !eeprom_send(d, (at >> 8) & 0xFF)) {
        return false;
    }
    return eeprom_send(d, at & 0xFF);
}

// After a page's STOP the chip stores it and does not answer meanwhile: it
// is asked until it acknowledges again.
function eeprom_wait(d, size)
{
    for (local attempt = 0; attempt < 200; attempt++) {
        eeprom_start(d);
        local ready = eeprom_send(d, size <= 128 ? 0 : 0xA0);
        eeprom_stop(d);
        if (ready) {
            eeprom_flush(d);
            return;
        }
    }
    eeprom_flush(d);
    throw "the EEPROM did not finish storing a page";
}

function eeprom_write_all(d, size)
{
    eeprom_check_size(size);
    local page = eeprom_page(size);
    eeprom_recover(d);
    eeprom_check_line(d, size);
    for (local at = 0; at < size; at += page) {
        local data = save_input(d, at, page);
        eeprom_expect(d, eeprom_address_for_write(d, size, at), "the write request");
        foreach (byte in data)
            eeprom_expect(d, eeprom_send(d, byte), "a byte to write");
        eeprom_stop(d);
        eeprom_wait(d, size);
        if ((at + page) % EEPROM_REPORT == 0 || at + page >= size)
            print("Wrote " + (at + page) + " of " + size + " EEPROM bytes");
    }
    eeprom_check_released(d, "after the last page's STOP");
    eeprom_flush(d);
}

function save_write(d, size, unused)
{
    try {
        eeprom_write_all(d, size);
    } catch (e) {
        eeprom_pending = [];
        restore_after_failure(d, eeprom_end);
        throw e;
    }
    eeprom_rest(d);
}
