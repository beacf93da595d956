#include "device/device.h"

#include "device/letters.h"
#include "device/platform.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

char boot_drive_letter = 0;
char boot_device_tag[256] = {};
ReaderBinding boot_binding;

namespace {

constexpr uint32_t kBlockSize = sizeof(CommandBlock);
constexpr uint32_t kSector = 1024;
constexpr uint32_t kChunk = protocol::kWriteChunk;

// A file on the reader that was found; empty when its volume is gone or is no
// longer the one it was found on.
std::string boot_path(const char *name)
{
    return boot_binding.file(current_platform(), name);
}

// Reads the firmware tag through `binding` into boot_device_tag.
bool read_tag(const ReaderBinding &binding)
{
    const std::string marker = binding.file(current_platform(), kMarkerFile);
    if (marker.empty())
        return false;
    char tag[16] = {};
    // A short answer is enough: one delivered byte already counts as a tag, and only an empty read
    // fails.
    const uint32_t got = boot_read_file(marker.c_str(), tag, sizeof tag, kIdentityOffset);
    if (got == 0)
        return false;
    // Bytes the device did not deliver read as zero, never as a leftover of
    // an earlier search.
    std::memset(boot_device_tag, 0, sizeof tag);
    std::memcpy(boot_device_tag, tag, got);
    return true;
}

uint32_t send_one(const protocol::Command &command)
{
    CommandBlock block{};
    protocol::encode(command, block.bytes);
    return boot_send(block.bytes, sizeof block.bytes);
}

} // namespace

bool boot_find_device()
{
    boot_binding.clear();
    Platform &platform = current_platform();
    const std::vector<std::string> volumes = platform.volumes();
    for (char letter = device_letters::kFirstLetter; letter <= 'Z'; ++letter) {
        const std::string *root = device_letters::volume_for(volumes, letter);
        if (!root)
            continue;
        boot_drive_letter = letter;
        if (!platform.is_removable(*root))
            continue;
        // Binding comes first because read_tag resolves the marker file through it. The first
        // letter that passes both steps wins, and later volumes are not looked at.
        if (boot_binding.bind(platform, *root) && read_tag(boot_binding)) {
            boot_binding.keep_identity_block(reinterpret_cast<const uint8_t *>(boot_device_tag), 16);
            return true;
        }
        boot_binding.clear();
    }
    return false;
}

bool boot_find_again()
{
    if (!boot_binding.bound())
        return false;
    // The old binding still works, so the letter and the binding stay as they are and no volume is
    // searched.
    if (read_tag(boot_binding))
        return true;

    // The drive went away and came back (a real reader re-enumerates when it
    // restarts). Only a volume that is this reader qualifies; two that could
    // be it leave the choice open, so neither is taken.
    Platform &platform = current_platform();
    const std::vector<std::string> volumes = platform.volumes();
    const std::string *chosen = nullptr;
    char chosenLetter = 0;
    int matches = 0;
    for (char letter = device_letters::kFirstLetter; letter <= 'Z'; ++letter) {
        const std::string *root = device_letters::volume_for(volumes, letter);
        VolumeIdentity identity;
        if (!root || !platform.is_removable(*root) || !platform.volume_identity(*root, identity)
            || !boot_binding.same_reader(identity))
            continue;
        // A match at the root used before settles the choice, even if other matches were already
        // counted; hence the count is set to 1, not raised.
        if (*root == boot_binding.root()) {
            chosen = root;
            chosenLetter = letter;
            matches = 1;
            break;
        }
        chosen = root;
        chosenLetter = letter;
        ++matches;
    }
    if (matches != 1)
        return false;
    // Bound into a local first, so a failure in either step leaves boot_binding as it was and a
    // later call can try again.
    ReaderBinding found;
    if (!found.bind(platform, *chosen) || !read_tag(found))
        return false;
    found.keep_identity_block(reinterpret_cast<const uint8_t *>(boot_device_tag), 16);
    boot_binding = found;
    boot_drive_letter = chosenLetter;
    return true;
}

uint32_t boot_read_file(const char *path, void *buffer, uint32_t length, int32_t offset)
{
    if (!path || !buffer || offset < 0)
        return 0;
    Platform &platform = current_platform();
    if (length >= kSector)
        return platform.read_uncached(path, buffer, length, offset);

    // Short reads transfer two whole sectors from the sector boundary below
    // `offset` and deliver only bytes that really came from the file.
    const uint32_t within = static_cast<uint32_t>(offset) % kSector;
    // Two sectors always suffice: at worst 1023 bytes are skipped and 1023 wanted, 2046 of 2048.
    std::vector<uint8_t> scratch(2 * kSector);
    const uint32_t got = platform.read_uncached(path, scratch.data(), 2 * kSector, offset - within);
    if (got <= within)
        return 0;
    // With offset 1000 and length 100 in a file of 1050 bytes, the read starts at 0 and gets 1050
    // bytes; 1000 are skipped, so 50 are delivered.
    const uint32_t available = got - within;
    const uint32_t delivered = available < length ? available : length;
    std::memcpy(buffer, scratch.data() + within, delivered);
    return delivered;
}

uint32_t boot_send(uint8_t *blocks, uint32_t length)
{
    // Stamping changes the caller's buffer in place, and refuses a length that is not a whole
    // number of blocks.
    if (!stamp_command_blocks(blocks, length))
        return 0;
    const std::string path = boot_path(kCommandFile);
    if (path.empty())
        return 0;
    const int written = write_device_file(path.c_str(), blocks, length);
    return written > 0 ? static_cast<uint32_t>(written) : 0;
}

uint32_t boot_set_flag(int flag)
{
    return send_one(protocol::boot_flag_command(static_cast<uint8_t>(flag)));
}

uint32_t boot_restart()
{
    return send_one(protocol::boot_command(protocol::BootCode::Restart));
}

uint32_t boot_update_init()
{
    return send_one(protocol::boot_command(protocol::BootCode::UpdateInit));
}

uint32_t boot_erase(uint32_t address)
{
    return send_one(protocol::boot_command(protocol::BootCode::Erase, address));
}

std::optional<uint16_t> boot_checksum(uint32_t address)
{
    // Without the query sent, what the marker holds answers an earlier one.
    if (send_one(protocol::boot_command(protocol::BootCode::Checksum, address)) == 0)
        return std::nullopt;
    const std::string marker = boot_path(kMarkerFile);
    if (marker.empty())
        return std::nullopt;
    uint8_t answer[2] = {};
    if (boot_read_file(marker.c_str(), answer, sizeof answer, protocol::kChecksumAnswerOffset) != sizeof answer)
        return std::nullopt;
    return static_cast<uint16_t>(answer[0] + 256 * answer[1]);
}

uint32_t boot_write(uint32_t address, const uint8_t *data, uint32_t length)
{
    // Every block must fit one write of CMD.CMD, whose size is an int.
    if (!data || length == 0 || length > (INT32_MAX / kBlockSize) * kChunk)
        return 0;
    const uint32_t chunks = (length + kChunk - 1) / kChunk;
    std::vector<uint8_t> blocks(static_cast<size_t>(chunks) * kBlockSize, 0);
    for (uint32_t i = 0; i < chunks; ++i) {
        uint8_t *block = blocks.data() + static_cast<size_t>(i) * kBlockSize;
        const uint32_t offset = i * kChunk;
        const uint32_t size = length - offset < kChunk ? length - offset : kChunk;
        const uint32_t target = address + offset;
        protocol::encode(protocol::boot_command(protocol::BootCode::Write, target, static_cast<uint16_t>(size)), block);
        std::memcpy(block + protocol::kWriteDataOffset, data + offset, size);
    }
    return boot_send(blocks.data(), static_cast<uint32_t>(blocks.size()));
}
