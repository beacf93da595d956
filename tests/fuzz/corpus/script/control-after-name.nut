function cpu_dump(d, size, size2)
{
    cpu_write(d, 0xA130F1, 0);
    for (local a = 0; a < size; a += 0x40000)
        cpu_read(d, a, 0x40000);
}
