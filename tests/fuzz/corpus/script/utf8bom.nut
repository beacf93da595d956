function cpu_dump(d, s, s2) { print("x"); }
