#pragma once
// The link to a reader for a firmware update: the search for it, the
// binding that keeps every command on that reader, the search for the same
// reader again after it restarted (its drive goes away and comes back,
// perhaps at another root), and the boot loader's commands. The boot
// loader answers through the marker file.

#include "device/platform.h"
#include "device/protocol.h"
#include "device/reader_binding.h"

#include <cstdint>
#include <optional>
#include <string>

class BootLink {
public:
    explicit BootLink(Platform &platform);
    BootLink(const BootLink &) = delete;
    BootLink &operator=(const BootLink &) = delete;

    // Every volume the platform lists, in its order: the first removable one
    // whose marker file gives a tag is bound. Unbound after a failed search;
    // the tag of an earlier search is kept.
    bool find();
    // Looks for the bound reader after a restart: on its own mount, else on
    // the one removable volume that is the same reader come back (see
    // ReaderBinding::same_reader), its old root first. On success the
    // binding and the tag describe it; otherwise they are kept.
    bool findAgain();
    void release() { m_binding.clear(); }

    bool found() const { return m_binding.bound(); }
    const ReaderBinding &binding() const { return m_binding; }
    const std::string &root() const { return m_binding.root(); }
    // The tag the last successful search read, up to its first NUL.
    std::string tag() const;

    // Reads past the cache: reads shorter than a sector transfer two whole
    // sectors from the sector boundary below `offset` and deliver only bytes
    // that really came from the file. The bytes delivered, 0 on failure.
    uint32_t readFile(const std::string &path, void *buffer, uint32_t length, int32_t offset);
    // Frames and sends whole command blocks to the bound reader.
    uint32_t send(uint8_t *blocks, uint32_t length);
    uint32_t setFlag(int flag);
    uint32_t restart();
    uint32_t updateInit();
    uint32_t erase(uint32_t address);
    // The checksum the reader answers for the bank at `address`; none when
    // the query could not be sent or its answer not read.
    std::optional<uint16_t> checksum(uint32_t address);
    // The data in chunks of protocol::kWriteChunk bytes, one block each, all
    // in one write of CMD.CMD.
    uint32_t write(uint32_t address, const uint8_t *data, uint32_t length);

private:
    bool readTag(const ReaderBinding &binding);
    uint32_t sendOne(const protocol::Command &command);

    Platform &m_platform;
    ReaderBinding m_binding;
    uint8_t m_tag[protocol::kTagBytes] = {};
};
