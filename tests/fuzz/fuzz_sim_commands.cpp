// The simulated reader's command file takes whatever a client (or anything
// else on the machine, through the FUSE mount) writes: batches of any size,
// framed or not, in any order, mixed with reads of its three files.
#include "device/protocol.h"
#include "sim/reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const sim::Cartridge cartridge = sim::Cartridge::synthetic(sim::CartKind::Ssf2, 1u << 20);
    sim::Reader reader(cartridge);
    size_t pos = 0;
    std::vector<uint8_t> buffer(4096);
    while (pos + 3 <= size) {
        const uint8_t op = data[pos];
        const size_t length = static_cast<size_t>(data[pos + 1]) << 8 | data[pos + 2];
        pos += 3;
        const size_t take = pos + length <= size ? length : size - pos;
        std::vector<uint8_t> chunk(data + pos, data + pos + take);
        pos += take;
        switch (op % 4) {
        case 0: // a batch as written, usually with bad framing
            reader.write_file(protocol::kCommandFile, chunk.data(), static_cast<uint32_t>(chunk.size()));
            break;
        case 1: // the same, framed the way the client frames it (whole blocks only)
            protocol::stamp_blocks(chunk.data(), static_cast<uint32_t>(chunk.size()));
            reader.write_file(protocol::kCommandFile, chunk.data(), static_cast<uint32_t>(chunk.size()));
            break;
        case 2: { // a read of DUMP.ROM where the bytes say
            uint64_t offset = 0;
            for (size_t i = 0; i < take && i < 5; ++i)
                offset = offset << 8 | chunk[i];
            reader.read_file(protocol::kDataFile, offset, buffer.data(), static_cast<uint32_t>(buffer.size()));
            break;
        }
        default:
            reader.read_file(protocol::kMarkerFile, take, buffer.data(), static_cast<uint32_t>(buffer.size()));
            break;
        }
    }
    return 0;
}
