// Acclaim's 32 Mbit boards with a serial EEPROM (24C02 to 24C65): NBA Jam TE,
// NFL Quarterback Club and '96, Frank Thomas Big Hurt Baseball, College Slam.
// A word write to 0x200000 drives SDA on D0 and SCL on D8, and its D0 also
// switches the chip over the ROM of 0x200000-0x2FFFFF; D0 of 0x200001 reads
// SDA. The chip only answers while SDA is released (D0 = 1), which is when
// the script reads it. Writing 0 there puts the ROM back, which every ROM
// dump does first and every save dump last.

EEPROM_WIRING <- {
    name = "Acclaim 32M wiring (SDA D0 and SCL D8 of 0x200000, SDA read on D0 of 0x200001)",
    write = 0x200000,
    read = 0x200001,
    mask = 0x01,
    lines = function (sda, scl) { return sda | (scl << 8); },
};
dofile("i2c_eeprom.nut");

const ACCLAIM_SWITCH = 0x200000;

function eeprom_rest(d)
{
    cpu_write(d, ACCLAIM_SWITCH, 0);
}

plain_cpu_dump <- cpu_dump;

function cpu_dump(d, size, unused)
{
    eeprom_rest(d);
    plain_cpu_dump(d, size, unused);
}
