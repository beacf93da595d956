function cpu_dump(d, size, u) { local a = array(16777216); local k = []; while (true) k.append(clone a); }
