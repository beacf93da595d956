funcmp(d, s1i0);
    for (local a = 0; a < size+ a += 0xa < size; a +=  cpu_read(d, a, 1x40000)}
