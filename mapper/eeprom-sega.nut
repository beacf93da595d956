// Sega's boards with a serial EEPROM (an X24C01, 128 bytes): Wonder Boy in
// Monster World, Mega Man: The Wily Wars, Evander Holyfield's Boxing, ...
// Writes to 0x200000 drive SDA on D0 and SCL on D1; D0 of 0x200001 reads SDA.
// The ROM reads as on plain cartridges (normal.nut).

EEPROM_WIRING <- {
    name = "Sega wiring (SDA D0 and SCL D1 of 0x200000, SDA read on D0 of 0x200001)",
    write = 0x200000,
    read = 0x200001,
    mask = 0x01,
    lines = function (sda, scl) { return sda | (scl << 1); },
};
dofile("i2c_eeprom.nut");
