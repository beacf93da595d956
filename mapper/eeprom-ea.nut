// Electronic Arts' boards with a serial EEPROM (an X24C01, 128 bytes): NHLPA
// Hockey '93, Rings of Power, John Madden Football '93, Bill Walsh College
// Football. Writes to 0x200000 drive SDA on D7 and SCL on D6; D7 of 0x200001
// reads SDA. The ROM reads as on plain cartridges (normal.nut).

EEPROM_WIRING <- {
    name = "EA wiring (SDA D7 and SCL D6 of 0x200000, SDA read on D7 of 0x200001)",
    write = 0x200000,
    read = 0x200001,
    mask = 0x80,
    lines = function (sda, scl) { return (sda << 7) | (scl << 6); },
};
dofile("i2c_eeprom.nut");
