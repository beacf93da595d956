function cpu_dump(d, size, size2) { delete base; }
