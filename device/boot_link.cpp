/*
 * Finds a reader among the removable volumes and talks to its boot loader through two files on it.
 * A search binds a volume and reads its tag from the marker file; commands are then encoded into
 * blocks, stamped by send and written to the command file, and answers are read back from the
 * marker file. The binding and the tag are shared by all of this, so find has to succeed before
 * findAgain or a command can.
 */
#include "device/boot_link.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSector = 1024;

} // namespace

BootLink::BootLink(Platform &platform) : m_platform(platform) {}

std::string BootLink::tag() const
{
    return protocol::tag_text(m_tag);
}

// Changes m_tag only once bytes have arrived, so a volume without a readable marker leaves the
// earlier tag in place.
bool BootLink::readTag(const ReaderBinding &binding)
{
    const std::string marker = binding.file(m_platform, protocol::kMarkerFile);
    if (marker.empty())
        return false;
    uint8_t tag[protocol::kTagBytes] = {};
    const uint32_t got = readFile(marker, tag, sizeof tag, protocol::kIdentityOffset);
    if (got == 0)
        return false;
    // Bytes the device did not deliver read as zero, never as a leftover of
    // an earlier search.
    std::memset(m_tag, 0, sizeof m_tag);
    std::memcpy(m_tag, tag, got);
    return true;
}

bool BootLink::find()
{
    m_binding.clear();
    for (const std::string &root : m_platform.volumes()) {
        if (!m_platform.is_removable(root))
            continue;
        if (m_binding.bind(m_platform, root) && readTag(m_binding)) {
            // Has to follow readTag, which fills m_tag.
            m_binding.keep_identity_block(m_tag, sizeof m_tag);
            return true;
        }
        m_binding.clear();
    }
    return false;
}

bool BootLink::findAgain()
{
    if (!m_binding.bound())
        return false;
    // The reader still answers at its old mount: the binding stays and only the tag is refreshed.
    if (readTag(m_binding))
        return true;

    // The drive went away and came back (a real reader re-enumerates when it
    // restarts). Only a volume that is this reader qualifies; two that could
    // be it leave the choice open, so neither is taken.
    const std::string *chosen = nullptr;
    int matches = 0;
    // Kept in a local because chosen points into it until the bind below.
    const std::vector<std::string> volumes = m_platform.volumes();
    for (const std::string &root : volumes) {
        VolumeIdentity identity;
        if (!m_platform.is_removable(root) || !m_platform.volume_identity(root, identity)
            || !m_binding.same_reader(identity))
            continue;
        chosen = &root;
        // The old root wins outright: if two other volumes matched before it, the count still goes
        // back to 1.
        if (root == m_binding.root()) {
            matches = 1;
            break;
        }
        ++matches;
    }
    if (matches != 1)
        return false;
    // Bound apart from m_binding, so that a failure here leaves the old binding usable for another
    // try.
    ReaderBinding found;
    if (!found.bind(m_platform, *chosen) || !readTag(found))
        return false;
    found.keep_identity_block(m_tag, sizeof m_tag);
    m_binding = found;
    return true;
}

uint32_t BootLink::readFile(const std::string &path, void *buffer, uint32_t length, int32_t offset)
{
    if (path.empty() || !buffer || offset < 0)
        return 0;
    if (length >= kSector)
        return m_platform.read_uncached(path, buffer, length, offset);

    // For offset 1500 and length 100, within is 476 and the read starts at 1024. A full read
    // leaves 1572 bytes available and 100 are delivered; if the file ends at 1550, got is 526 and
    // only 50 are. Two sectors always suffice, as within and length are each below 1024.
    const uint32_t within = static_cast<uint32_t>(offset) % kSector;
    std::vector<uint8_t> scratch(2 * kSector);
    const uint32_t got = m_platform.read_uncached(path, scratch.data(), 2 * kSector, offset - within);
    // The file ended at or before offset, and the subtraction below would wrap around.
    if (got <= within)
        return 0;
    const uint32_t available = got - within;
    const uint32_t delivered = available < length ? available : length;
    std::memcpy(buffer, scratch.data() + within, delivered);
    return delivered;
}

uint32_t BootLink::send(uint8_t *blocks, uint32_t length)
{
    if (!protocol::stamp_blocks(blocks, length) || length > static_cast<uint32_t>(INT_MAX))
        return 0;
    // Asked for again at each send, since the path is empty once the volume is gone or is no
    // longer the one bound.
    const std::string path = m_binding.file(m_platform, protocol::kCommandFile);
    if (path.empty())
        return 0;
    return m_platform.write_durable(path, blocks, length);
}

uint32_t BootLink::sendOne(const protocol::Command &command)
{
    uint8_t block[protocol::kBlockBytes] = {};
    protocol::encode(command, block);
    return send(block, sizeof block);
}

uint32_t BootLink::setFlag(int flag)
{
    // The cast keeps the low eight bits, so 256 would be sent as 0.
    return sendOne(protocol::boot_flag_command(static_cast<uint8_t>(flag)));
}

uint32_t BootLink::restart()
{
    return sendOne(protocol::boot_command(protocol::BootCode::Restart));
}

uint32_t BootLink::updateInit()
{
    return sendOne(protocol::boot_command(protocol::BootCode::UpdateInit));
}

uint32_t BootLink::erase(uint32_t address)
{
    return sendOne(protocol::boot_command(protocol::BootCode::Erase, address));
}

std::optional<uint16_t> BootLink::checksum(uint32_t address)
{
    // Without the query sent, what the marker holds answers an earlier one.
    if (sendOne(protocol::boot_command(protocol::BootCode::Checksum, address)) == 0)
        return std::nullopt;
    const std::string marker = m_binding.file(m_platform, protocol::kMarkerFile);
    if (marker.empty())
        return std::nullopt;
    uint8_t answer[2] = {};
    if (readFile(marker, answer, sizeof answer, protocol::kChecksumAnswerOffset) != sizeof answer)
        return std::nullopt;
    // Low byte first: the bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(answer[0] + 256 * answer[1]);
}

uint32_t BootLink::write(uint32_t address, const uint8_t *data, uint32_t length)
{
    constexpr uint32_t kChunk = protocol::kWriteChunk;
    // Every block must fit one write of CMD.CMD, whose size is an int.
    if (!data || length == 0 || length > (INT32_MAX / protocol::kBlockBytes) * kChunk)
        return 0;
    // Rounds up: kChunk + 1 bytes make two chunks, the second carrying a single byte.
    const uint32_t chunks = (length + kChunk - 1) / kChunk;
    // Zeroed, so that the unused end of a short last block holds no stray bytes.
    std::vector<uint8_t> blocks(static_cast<size_t>(chunks) * protocol::kBlockBytes, 0);
    for (uint32_t i = 0; i < chunks; ++i) {
        uint8_t *block = blocks.data() + static_cast<size_t>(i) * protocol::kBlockBytes;
        const uint32_t offset = i * kChunk;
        const uint32_t size = length - offset < kChunk ? length - offset : kChunk;
        protocol::encode(protocol::boot_command(protocol::BootCode::Write, address + offset,
                                                static_cast<uint16_t>(size)),
                         block);
        std::memcpy(block + protocol::kWriteDataOffset, data + offset, size);
    }
    // The size sent is that of the framed blocks, so the result is not to be compared with length.
    return send(blocks.data(), static_cast<uint32_t>(blocks.size()));
}
