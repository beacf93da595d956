function cpu_dump(d, size, size2) { local before = base--; }
