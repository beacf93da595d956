// Acclaim's 16 Mbit board with a serial EEPROM (an X24C02, 256 bytes): NBA
// Jam. Writes to 0x200000 drive SDA on D0 and SCL on D1; the chip answers on
// D1 of 0x200001. The ROM reads as on plain cartridges (normal.nut).

EEPROM_WIRING <- {
    name = "Acclaim 16M wiring (SDA D0 and SCL D1 of 0x200000, SDA read on D1 of 0x200001)",
    write = 0x200000,
    read = 0x200001,
    mask = 0x02,
    lines = function (sda, scl) { return sda | (scl << 1); },
};
dofile("i2c_eeprom.nut");
