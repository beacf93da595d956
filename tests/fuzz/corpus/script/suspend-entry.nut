function cpu_dump(d, size, u) { cpu_read(d, 0, 0x100); suspend(); cpu_read(d, 0x100, size - 0x100); }
