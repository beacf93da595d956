function f(n) { if (n > 0) return newthread(f).call(n - 1); return 0; }
function cpu_dump(d, size, u) { f(20000); }
