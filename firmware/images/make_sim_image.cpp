// Makes the application image that the firmware package carries for the
// simulated reader: 25 banks of 1 KiB filled from a fixed xorshift32 stream,
// with the tag "GEN_PCB02_FW307" (NUL-padded to 16 bytes) at the offset where
// the simulated application keeps it. The same bytes come out on every run,
// so the committed GEN_PCB02_FW307.bin can always be checked against it.
//
//   make_sim_image OUTPUT          writes the image to OUTPUT
//   make_sim_image --verify FILE   exits 0 when FILE holds exactly the image

#include "device/reader_flash.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kTag[] = "GEN_PCB02_FW307";
constexpr size_t kTagField = 16;
static_assert(sizeof(kTag) <= kTagField, "the tag fits its field with its NUL");

std::vector<uint8_t> make_image()
{
    std::vector<uint8_t> image(reader_flash::kAppSize);
    uint32_t x = 0x46573037u;
    for (uint8_t &byte : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x >> 24);
    }
    std::memset(image.data() + reader_flash::kAppTagOffset, 0, kTagField);
    std::memcpy(image.data() + reader_flash::kAppTagOffset, kTag, sizeof(kTag) - 1);
    return image;
}

bool write_image(const std::string &path, const std::vector<uint8_t> &image)
{
    // Written beside the target and renamed over it, so a failed run never
    // leaves a truncated image behind.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool file_holds(const std::string &path, const std::vector<uint8_t> &image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    return content == image;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<uint8_t> image = make_image();
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) {
        if (file_holds(argv[2], image))
            return 0;
        std::fprintf(stderr, "make_sim_image: %s differs from the generated image\n", argv[2]);
        return 1;
    }
    if (argc == 2 && argv[1][0] != '-') {
        if (write_image(argv[1], image))
            return 0;
        std::fprintf(stderr, "make_sim_image: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "usage: make_sim_image OUTPUT | make_sim_image --verify FILE\n");
    return 2;
}
