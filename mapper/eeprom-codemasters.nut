// Codemasters' boards with a serial EEPROM (24C08 to 24C65): Micro Machines 2
// and '96, Micro Machines Military, Brian Lara Cricket and '96. Writes to
// 0x300000-0x37FFFF drive the lines; SDA reads on D7 of 0x380001. The
// published descriptions put SDA and SCL on D8 and D9 or on D0 and D1, so
// every write sets both pairs: a board of either wiring sees the same levels.
// The ROM reads as on plain cartridges (normal.nut).

EEPROM_WIRING <- {
    name = "Codemasters wiring (SDA and SCL on D8/D9 and D0/D1 of 0x300000, SDA read on D7 of 0x380001)",
    write = 0x300000,
    read = 0x380001,
    mask = 0x80,
    lines = function (sda, scl) { return (sda << 8) | (scl << 9) | sda | (scl << 1); },
};
dofile("i2c_eeprom.nut");
