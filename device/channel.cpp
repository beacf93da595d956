#include "device/device.h"

#include "device/letters.h"
#include "device/platform.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

DevReadFn dev_read = nullptr;
DevWriteFn dev_write = nullptr;

namespace {

constexpr uint32_t kBlockSize = sizeof(CommandBlock);
constexpr uint32_t kShortReadSize = 1024;


// A file on the reader that was found; empty when there is none or its
// volume is no longer the one it was found on.
std::string reader_file(const char *name)
{
    return device_binding.file(current_platform(), name);
}

// DUMP.ROM as kept open by a DataFileHold.
struct HeldDataFile {
    bool active = false;
    std::string path;
    std::unique_ptr<UncachedFile> file;
};
HeldDataFile held_data_file;

// read_device_file of DUMP.ROM, through the held file while a hold lives.
int read_data_file(const std::string &path, void *dest, uint32_t length, int32_t offset)
{
    if (!held_data_file.active)
        return read_device_file(path.c_str(), dest, length, offset);
    if (offset < 0 || length > static_cast<uint32_t>(INT_MAX))
        return 0;
    if (!held_data_file.file || held_data_file.path != path) {
        held_data_file.file = current_platform().open_uncached(path);
        held_data_file.path = path;
        if (!held_data_file.file)
            return 0;
    }
    const uint32_t got = held_data_file.file->read(dest, length, offset);
    // A failed read may have left the handle unusable: the next read opens anew.
    if (got == 0)
        held_data_file.file.reset();
    return static_cast<int>(got);
}

// The path of `name` on the reader for the next read or command. While
// DUMP.ROM is held open the marker is not looked up again (a request to the
// reader each time): the file was opened on the bound volume after the marker
// was seen there, and that volume still being the one mounted at the root is
// enough for its handle to be read and for CMD.CMD beside it to be written.
std::string held_reader_file(const char *name)
{
    if (!held_data_file.file)
        return reader_file(name);
    if (held_data_file.path != device_binding.path_of(kDataFile))
        return std::string();
    return device_binding.held_file(current_platform(), name);
}

int read_cartridge(uint32_t address, void *dest, uint32_t length)
{
    const std::string path = held_reader_file(kDataFile);
    if (path.empty())
        held_data_file.file.reset(); // the reader is gone: let go of its file
    if (path.empty() || !dest || address > static_cast<uint32_t>(INT32_MAX))
        return 0;
    const int32_t offset = static_cast<int32_t>(address);
    if (length >= kShortReadSize)
        return read_data_file(path, dest, length, offset);

    // Short reads fetch a whole 1 KiB through the channel buffer. Near the end
    // of the file fewer bytes may come back: only those are delivered.
    const int got = read_data_file(path, device_state.channelBuffer, kShortReadSize, offset);
    if (got <= 0)
        return 0;
    const uint32_t delivered = static_cast<uint32_t>(got) < length ? static_cast<uint32_t>(got) : length;
    std::memcpy(dest, device_state.channelBuffer, delivered);
    return static_cast<int>(delivered);
}

int write_cartridge(const int32_t *addresses, const int32_t *values, int count)
{
    if (!addresses || !values || count < 1 || count > INT_MAX / static_cast<int>(kBlockSize))
        return 0;
    std::vector<uint8_t> blocks(static_cast<size_t>(count) * kBlockSize, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t *block = blocks.data() + static_cast<size_t>(i) * kBlockSize;
        const uint32_t address = static_cast<uint32_t>(addresses[i]);
        const uint32_t value = static_cast<uint32_t>(values[i]);
        protocol::encode(protocol::cartridge_command(protocol::CartridgeCode::BusWrite, address, 1,
                                                     static_cast<uint16_t>(value)),
                         block);
    }
    return send_command_blocks(blocks.data(), static_cast<uint32_t>(blocks.size()));
}

} // namespace

DataFileHold::DataFileHold()
{
    held_data_file.file.reset();
    held_data_file.active = true;
}

DataFileHold::~DataFileHold()
{
    held_data_file.active = false;
    held_data_file.file.reset();
    held_data_file.path.clear();
}

uint16_t command_block_crc(const uint8_t *block, int blockLength)
{
    return protocol::block_crc(block, blockLength);
}

int write_device_file(const char *path, const void *buffer, uint32_t length)
{
    if (!path || (!buffer && length != 0) || length > static_cast<uint32_t>(INT_MAX))
        return 0;
    return static_cast<int>(current_platform().write_durable(path, buffer, length));
}

bool stamp_command_blocks(uint8_t *blocks, uint32_t length)
{
    return protocol::stamp_blocks(blocks, length);
}

int send_command_blocks(uint8_t *blocks, uint32_t length)
{
    if (!stamp_command_blocks(blocks, length))
        return 0;
    const std::string path = held_reader_file(kCommandFile);
    if (path.empty())
        return 0;
    return write_device_file(path.c_str(), blocks, length);
}

int init_device()
{
    dev_write = write_cartridge;
    dev_read = read_cartridge;
    CommandBlock block{};
    protocol::encode(protocol::cartridge_command(protocol::CartridgeCode::Initialise), block.bytes);
    return send_command_blocks(block.bytes, sizeof block.bytes);
}
