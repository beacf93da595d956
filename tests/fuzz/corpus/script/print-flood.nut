function cpu_dump(d, size, u) { while (true) print("flood"); }
