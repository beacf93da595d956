function cpu_dump(d, size, unused)
{
    local b = cpu_read_byte(d, 0x200001);
    dump_append(d, b, b ^ 0xFF);
    dump_append.acall([this, d, 1, 2, 3]);
    cpu_read(d, 0, size - 5);
}
