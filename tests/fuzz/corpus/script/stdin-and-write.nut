function cpu_dump(d, size, u) { print(stdin.readn(105)); local f = file("/tmp/written-by-a-script", "w"); f.writen(65, 98); }
