function cpu_dump(d, size, u) {
  local a = []; for (local i = 0; i < 100; i++) a.append(i);
  a.sort(function(x, y) { a.clear(); return 0; });
}
