function cpu_dump(d, size, u) { local m = -9223372036854775807 - 1; m %= -1; print(m); }
