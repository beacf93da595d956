function cpu_dump(d, size, u) { local a = null; for (local i = 0; i < 500000; i++) a = [a]; a = null; }
