local t = null; for (local i = 0; i < 2000000; i++) t = {next = t};
function cpu_dump(d, size, u) { cpu_read(d, 0, size); }
