#pragma once
// Command blocks as a client sends them to the reader, encoded and framed by
// device/protocol.h: a test builds its blocks here and spells no field
// offset, code or framing of its own.

#include "device/protocol.h"

#include <cstdint>
#include <vector>

namespace command_blocks {

using Block = std::vector<uint8_t>;

// One block of kBlockBytes holding the command's fields, not yet framed.
inline Block block_of(const protocol::Command &command)
{
    Block block(protocol::kBlockBytes, 0);
    protocol::encode(command, block.data());
    return block;
}

// The blocks one after the other, each framed (lead byte, CRC): one write of
// the command file. Empty when there is nothing to frame.
inline Block framed_batch(const std::vector<Block> &blocks)
{
    Block batch;
    for (const Block &block : blocks)
        batch.insert(batch.end(), block.begin(), block.end());
    if (!protocol::stamp_blocks(batch.data(), static_cast<uint32_t>(batch.size())))
        batch.clear();
    return batch;
}

inline Block framed_batch(const std::vector<protocol::Command> &commands)
{
    std::vector<Block> blocks;
    for (const protocol::Command &command : commands)
        blocks.push_back(block_of(command));
    return framed_batch(blocks);
}

} // namespace command_blocks
