function cpu_dump(d, size, u) { local t = newthread(print); t.call("x"); }
