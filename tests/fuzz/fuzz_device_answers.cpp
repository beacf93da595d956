// Whatever a volume answers (its list, labels, the marker file, short answers,
// cartridge data, refused writes) reaches the device link: it must never read
// or write past its buffers, whatever the sizes and offsets come back as.
#include "device/boot_link.h"
#include "device/reader_link.h"
#include "device/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Serves the fuzzer's bytes in order, as answers to the link's questions.
class AnswerStream {
public:
    AnswerStream(const uint8_t *data, size_t size) : data(data), size(size) {}
    uint8_t byte()
    {
        return pos < size ? data[pos++] : 0;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    // Up to `n` bytes of the input.
    std::vector<uint8_t> bytes(size_t n)
    {
        const size_t take = pos + n <= size ? n : size - pos;
        std::vector<uint8_t> out(data + pos, data + pos + take);
        pos += take;
        return out;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};

class HostilePlatform : public Platform {
public:
    explicit HostilePlatform(AnswerStream &answers) : answers(answers) {}

    std::vector<std::string> volumes() override
    {
        std::vector<std::string> roots;
        const int count = answers.byte() % 5;
        for (int i = 0; i < count; ++i)
            roots.push_back("/fuzz/volume" + std::to_string(answers.byte() % 4));
        return roots;
    }
    bool is_removable(const std::string &) override { return answers.byte() & 1; }
    bool volume_label(const std::string &, std::string &label) override
    {
        const std::vector<uint8_t> text = answers.bytes(answers.byte() % 40);
        label.assign(text.begin(), text.end());
        return answers.byte() & 1;
    }
    // Mostly the same mount, now and then another one or none: the link must
    // notice and stop.
    bool mount_identity(const std::string &root, MountIdentity &identity) override
    {
        const uint8_t answer = answers.byte();
        identity.device = root.back();
        identity.mountId = answer == 0xFF ? 2 : 1;
        return answer != 0xFE;
    }
    bool volume_identity(const std::string &root, VolumeIdentity &identity) override
    {
        const std::vector<uint8_t> text = answers.bytes(answers.byte() % 16);
        identity.label.assign(text.begin(), text.end());
        identity.uuid = identity.label;
        identity.usbPath = "usb-" + identity.label;
        return mount_identity(root, identity.mount);
    }
    bool is_regular_file(const std::string &) override { return answers.byte() != 0xFD; }
    uint32_t read_uncached(const std::string &, void *buffer, uint32_t length,
                           int64_t) override
    {
        // Deliver at most what was asked: a platform never writes more.
        uint32_t got = answers.u32() % (length + 1);
        const std::vector<uint8_t> content = answers.bytes(got);
        std::memset(buffer, 0xA5, got);
        if (!content.empty())
            std::memcpy(buffer, content.data(), content.size());
        return got;
    }
    uint32_t write_durable(const std::string &, const void *, uint32_t length) override
    {
        return answers.byte() & 1 ? length : answers.u32() % (length + 1);
    }

private:
    AnswerStream &answers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AnswerStream answers(data, size);
    HostilePlatform platform(answers);
    set_platform(&platform);
    ReaderLink link(platform);
    BootLink boot(platform);

    if (link.find()) {
        if (link.initialise()) {
            std::vector<uint8_t> dest(8192);
            const uint32_t address = answers.u32() & 0x7FFFFFFF;
            const uint32_t lengths[] = {1, 16, 1023, 1024, 8192};
            for (uint32_t length : lengths)
                link.read(address, dest.data(), length);
            const int32_t addresses[10] = {0xA130F1, 0xA130F3};
            const int32_t values[10] = {1, 2};
            link.write(addresses, values, 1 + answers.byte() % 10);
        }
    }
    if (boot.find()) {
        boot.checksum(0x08000000);
        uint8_t bank[1024] = {};
        boot.write(0x08004000, bank, sizeof bank);
        boot.erase(0x08004000);
        boot.setFlag(1);
        boot.restart();
    }
    set_platform(nullptr);
    return 0;
}
