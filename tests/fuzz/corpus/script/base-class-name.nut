class base { function cpu_dump(d, size, size2) {} }
