function cpu_dump(d, size, u) { local s = "x"; while (s.len() < 134217728) s += s; while (true) s.tolower(); }
