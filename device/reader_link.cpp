#include "device/reader_link.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kShortReadSize = 1024;
static_assert(protocol::kIdentityBytes >= kShortReadSize, "short reads go through the identity buffer");

} // namespace

ReaderLink::ReaderLink(Platform &platform) : m_platform(platform) {}

ReaderLink::~ReaderLink() = default;

ReaderLink::Opened ReaderLink::open(ReaderSession *session)
{
    if (m_opened)
        return *m_opened;
    ReaderSearch search(session);
    if (!find())
        return *(m_opened = Opened::NotFound);
    m_claim.emplace(m_binding.root(), session);
    if (!m_claim->held())
        return *(m_opened = Opened::Busy);
    search.found(m_binding);
    return *(m_opened = Opened::Found);
}

bool ReaderLink::find()
{
    // A new search forgets the last one first: after a failed search there
    // is no reader left to send to.
    release();
    // A volume that does not answer fails the platform's calls after the
    // answer limit and is passed over like any other that is not the reader:
    // the search waits at most one limit for each such volume.
    for (const std::string &root : m_platform.volumes()) {
        if (!m_platform.is_removable(root))
            continue;
        // Bound before the marker is read, so the identity block and every
        // later command belong to the same mount.
        if (!m_binding.bind(m_platform, root))
            continue;
        const std::string marker = m_binding.file(m_platform, protocol::kMarkerFile);
        // A short identity block reads as zeros past its end, never as what
        // an earlier read left in the buffer.
        std::memset(m_buffer, 0, sizeof m_buffer);
        if (!marker.empty()
            && m_platform.read_uncached(marker, m_buffer, sizeof m_buffer, protocol::kIdentityOffset) != 0) {
            m_binding.keep_identity_block(m_buffer, sizeof m_buffer);
            m_tag = protocol::tag_text(m_buffer);
            std::string label;
            if (m_platform.volume_label(root, label))
                m_label = label.substr(0, protocol::kLabelCharacters);
            return true;
        }
        m_binding.clear();
    }
    return false;
}

void ReaderLink::release()
{
    m_heldFile.reset();
    m_heldPath.clear();
    m_claim.reset();
    m_opened.reset();
    m_binding.clear();
    m_label.clear();
    m_tag.clear();
    m_initialised = false;
}

ReaderLink::DataFileHold::DataFileHold(ReaderLink &link) : m_link(link)
{
    m_link.m_heldFile.reset();
    m_link.m_holding = true;
}

ReaderLink::DataFileHold::~DataFileHold()
{
    m_link.m_holding = false;
    m_link.m_heldFile.reset();
    m_link.m_heldPath.clear();
}

std::string ReaderLink::readerFile(const char *name)
{
    // While DUMP.ROM is held open the marker is not looked up again (a
    // request to the reader each time): the file was opened on the bound
    // volume after the marker was seen there, and that volume still being
    // the one mounted at the root is enough for its handle to be read and
    // for CMD.CMD beside it to be written.
    if (!m_heldFile)
        return m_binding.file(m_platform, name);
    if (m_heldPath != m_binding.path_of(protocol::kDataFile))
        return std::string();
    return m_binding.held_file(m_platform, name);
}

int ReaderLink::readDataFile(const std::string &path, void *dest, uint32_t length, int32_t offset)
{
    if (offset < 0 || length > static_cast<uint32_t>(INT_MAX))
        return 0;
    if (!m_holding)
        return static_cast<int>(m_platform.read_uncached(path, dest, length, offset));
    if (!m_heldFile || m_heldPath != path) {
        m_heldFile = m_platform.open_uncached(path);
        m_heldPath = path;
        if (!m_heldFile)
            return 0;
    }
    const uint32_t got = m_heldFile->read(dest, length, offset);
    // A failed read may have left the handle unusable: the next read opens anew.
    if (got == 0)
        m_heldFile.reset();
    return static_cast<int>(got);
}

int ReaderLink::read(uint32_t address, void *dest, uint32_t length)
{
    const std::string path = readerFile(protocol::kDataFile);
    if (path.empty())
        m_heldFile.reset(); // the reader is gone: let go of its file
    if (path.empty() || !dest || address > static_cast<uint32_t>(INT32_MAX))
        return 0;
    const int32_t offset = static_cast<int32_t>(address);
    if (length >= kShortReadSize)
        return readDataFile(path, dest, length, offset);

    // Short reads fetch a whole 1 KiB through the link's buffer. Near the end
    // of the file fewer bytes may come back: only those are delivered.
    const int got = readDataFile(path, m_buffer, kShortReadSize, offset);
    if (got <= 0)
        return 0;
    const uint32_t delivered = static_cast<uint32_t>(got) < length ? static_cast<uint32_t>(got) : length;
    std::memcpy(dest, m_buffer, delivered);
    return static_cast<int>(delivered);
}

int ReaderLink::write(const int32_t *addresses, const int32_t *values, int count)
{
    if (!addresses || !values || count < 1 || count > INT_MAX / static_cast<int>(protocol::kBlockBytes))
        return 0;
    std::vector<uint8_t> blocks(static_cast<size_t>(count) * protocol::kBlockBytes, 0);
    for (int i = 0; i < count; ++i) {
        protocol::encode(protocol::cartridge_command(protocol::CartridgeCode::BusWrite,
                                                     static_cast<uint32_t>(addresses[i]), 1,
                                                     static_cast<uint16_t>(values[i])),
                         blocks.data() + static_cast<size_t>(i) * protocol::kBlockBytes);
    }
    return send(blocks.data(), static_cast<uint32_t>(blocks.size()));
}

int ReaderLink::send(uint8_t *blocks, uint32_t length)
{
    if (!protocol::stamp_blocks(blocks, length) || length > static_cast<uint32_t>(INT_MAX))
        return 0;
    const std::string path = readerFile(protocol::kCommandFile);
    if (path.empty())
        return 0;
    return static_cast<int>(m_platform.write_durable(path, blocks, length));
}

bool ReaderLink::initialise()
{
    uint8_t block[protocol::kBlockBytes] = {};
    protocol::encode(protocol::cartridge_command(protocol::CartridgeCode::Initialise), block);
    m_initialised = send(block, sizeof block) != 0;
    return m_initialised;
}

bool sight_reader(Platform &platform, const std::string &root, ReaderSighting &found)
{
    // The same read as a search's: the identity block, in its size.
    alignas(4096) uint8_t identity[protocol::kIdentityBytes] = {};
    const std::string marker = file_in_folder(root, protocol::kMarkerFile);
    if (!platform.is_regular_file(marker)
        || platform.read_uncached(marker, identity, sizeof identity, protocol::kIdentityOffset) == 0)
        return false;
    std::string label;
    platform.volume_label(root, label);
    found.root = root;
    found.label = label.substr(0, protocol::kLabelCharacters);
    found.firmwareTag = protocol::tag_text(identity);
    return true;
}
