// Turns an application image into the C++ source of the built-in firmware
// package (firmware_package.h). Runs at build time.
//
//   package_gen --image FILE --output FILE [--check-values FILE]
//
// Without --check-values the image is one made for the simulated reader: the
// check values are what the simulated reader answers (reader_flash::bank_checksum over
// each bank, and over the boot loader content it holds), and the image must
// carry the package tag where the simulated application keeps it. With
// --check-values the values come from that file instead (the vendor's, for a
// release); see README.md for its format.

#include "firmware/firmware_package.h"
#include "device/reader_flash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {


constexpr char kPackageTag[] = "GEN_PCB02_FW307";
constexpr size_t kTagField = reader_flash::kTagLength;

struct CheckValues {
    uint16_t boot[kBootCheckBlocks] = {};
    uint16_t bank[kFirmwareBanks] = {};
};

bool fail(const std::string &message)
{
    std::fprintf(stderr, "package_gen: %s\n", message.c_str());
    return false;
}

bool read_file(const std::string &path, std::vector<uint8_t> &content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot open " + path);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail("cannot read " + path);
    return true;
}

bool parse_number(const std::string &text, unsigned long limit, unsigned long &value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && value <= limit;
}

// One entry per line: "boot I VALUE" (I from 0 to 3) or "bank J VALUE"
// (J from 0 to 24), VALUE decimal or 0x-prefixed hex; '#' starts a comment.
// Every entry must be given exactly once.
bool read_check_values(const std::string &path, CheckValues &values)
{
    std::ifstream in(path);
    if (!in)
        return fail("cannot open " + path);
    bool bootSeen[kBootCheckBlocks] = {};
    bool bankSeen[kFirmwareBanks] = {};
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream fields(line);
        std::string kind, indexText, valueText, extra;
        if (!(fields >> kind))
            continue;
        if (!(fields >> indexText >> valueText) || (fields >> extra))
            return fail(where + "expected \"boot|bank INDEX VALUE\"");
        const bool boot = kind == "boot";
        if (!boot && kind != "bank")
            return fail(where + "unknown entry \"" + kind + "\"");
        const unsigned long count = boot ? kBootCheckBlocks : kFirmwareBanks;
        unsigned long index = 0;
        unsigned long value = 0;
        if (!parse_number(indexText, count - 1, index))
            return fail(where + "index out of range");
        if (!parse_number(valueText, 0xFFFF, value))
            return fail(where + "value is not a 16-bit number");
        bool &seen = boot ? bootSeen[index] : bankSeen[index];
        if (seen)
            return fail(where + "entry given twice");
        seen = true;
        (boot ? values.boot[index] : values.bank[index]) = static_cast<uint16_t>(value);
    }
    if (in.bad())
        return fail("cannot read " + path);
    for (int i = 0; i < kBootCheckBlocks; ++i) {
        if (!bootSeen[i])
            return fail(path + ": boot " + std::to_string(i) + " missing");
    }
    for (int j = 0; j < kFirmwareBanks; ++j) {
        if (!bankSeen[j])
            return fail(path + ": bank " + std::to_string(j) + " missing");
    }
    return true;
}

bool compute_check_values(const std::vector<uint8_t> &image, CheckValues &values)
{
    char tag[kTagField] = {};
    std::memcpy(tag, kPackageTag, sizeof(kPackageTag) - 1);
    if (std::memcmp(image.data() + reader_flash::kAppTagOffset, tag, kTagField) != 0)
        return fail("the image does not carry the tag " + std::string(kPackageTag)
                    + " at the simulated application's tag offset");
    uint8_t bank[reader_flash::kBankSize];
    for (int i = 0; i < kBootCheckBlocks; ++i) {
        reader_flash::bootloader_bank(i, bank);
        values.boot[i] = reader_flash::bank_checksum(bank, reader_flash::kBankSize);
    }
    for (int j = 0; j < kFirmwareBanks; ++j)
        values.bank[j] = reader_flash::bank_checksum(image.data() + j * kFirmwareBankSize, kFirmwareBankSize);
    return true;
}

void write_values(std::ostream &out, const uint16_t *values, int count)
{
    char text[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "0x%04X,", values[i]);
        out << (i % 8 == 0 ? "\n    " : " ") << text;
    }
    out << "\n";
}

bool write_source(const std::string &path, const std::string &imagePath,
                  const std::string &origin, const std::vector<uint8_t> &image,
                  const CheckValues &values)
{
    // Written beside the target and renamed over it, so an interrupted run
    // never leaves a half-written source for the next build to compile.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "// Generated by package_gen from " << imagePath << "\n"
            << "// Check values: " << origin << ". Do not edit.\n\n"
            << "#include \"firmware/firmware_package.h\"\n\n"
            << "const char package_tag[16] = \"" << kPackageTag << "\";\n\n"
            << "const uint16_t boot_check_values[kBootCheckBlocks] = {";
        write_values(out, values.boot, kBootCheckBlocks);
        out << "};\n\nconst uint16_t bank_check_values[kFirmwareBanks] = {";
        write_values(out, values.bank, kFirmwareBanks);
        out << "};\n\nconst uint8_t firmware_image[kFirmwareImageSize] = {";
        char text[8];
        for (size_t i = 0; i < image.size(); ++i) {
            std::snprintf(text, sizeof text, "0x%02X,", image[i]);
            out << (i % 16 == 0 ? "\n    " : " ") << text;
        }
        out << "\n};\n";
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return fail("cannot write " + temporary);
        }
    }
    // Windows' C library renames only onto a name that is free: the old
    // file goes first there (a build's own output, never a user's file).
    if (std::rename(temporary.c_str(), path.c_str()) != 0
        && (std::remove(path.c_str()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)) {
        std::remove(temporary.c_str());
        return fail("cannot replace " + path);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string imagePath, outputPath, checkValuesPath;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            fail("missing value after " + option);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--image") {
            imagePath = value;
        } else if (option == "--output") {
            outputPath = value;
        } else if (option == "--check-values") {
            checkValuesPath = value;
        } else {
            fail("unknown option " + option);
            return 2;
        }
    }
    if (imagePath.empty() || outputPath.empty()) {
        std::fprintf(stderr, "usage: package_gen --image FILE --output FILE [--check-values FILE]\n");
        return 2;
    }

    std::vector<uint8_t> image;
    if (!read_file(imagePath, image))
        return 1;
    if (image.size() != static_cast<size_t>(kFirmwareImageSize)) {
        fail(imagePath + " holds " + std::to_string(image.size()) + " bytes, not "
             + std::to_string(kFirmwareImageSize));
        return 1;
    }

    CheckValues values;
    const bool given = !checkValuesPath.empty();
    if (!(given ? read_check_values(checkValuesPath, values) : compute_check_values(image, values)))
        return 1;
    const std::string origin = given ? "from " + checkValuesPath : "computed for the simulated reader";
    return write_source(outputPath, imagePath, origin, image, values) ? 0 : 1;
}
