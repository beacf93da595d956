/*
 * Classifies firmware tags by comparing their leading characters and reading the decimal version
 * after the application prefix. The package's own tag is the yardstick for version and kind, and
 * the functions keep no state, so they can be called in any order.
 */
#include "workers/firmware_tags.h"

#include "cart/visible_text.h"
#include "device/reader_flash.h"
#include "firmware/firmware_package.h"

#include <cstring>

namespace {

using reader_flash::kApplicationTagPrefix;
using reader_flash::kApplicationTagPrefixLength;
using reader_flash::kBootLoaderTag;
using reader_flash::kBootLoaderTagLength;
using reader_flash::kBootLoaderTagPrefix;
using reader_flash::kBootLoaderTagPrefixLength;
// "GEN_PCB02_FW3": the application of an older version of the package's kind.
constexpr size_t kKindLength = 13;

bool begins_with(const std::string &tag, const char *prefix, size_t length)
{
    // The length test comes first so that memcmp never reads past a short tag.
    return tag.size() >= length && std::memcmp(tag.data(), prefix, length) == 0;
}

// The version is the decimal number right after "GEN_PCB02_FW"; a tag
// without digits there counts as version 0, one of another kind as -1.
int tag_version(const std::string &tag)
{
    if (!begins_with(tag, kApplicationTagPrefix, kApplicationTagPrefixLength))
        return -1;
    int version = 0;
    // Stops at the first non-digit: "GEN_PCB02_FW312" gives 3, 31, then 312.
    for (size_t i = kApplicationTagPrefixLength; i < tag.size() && tag[i] >= '0' && tag[i] <= '9'; ++i)
        version = version * 10 + (tag[i] - '0');
    return version;
}

} // namespace

std::string package_firmware_tag()
{
    // Bounded by the array's size, so a tag that fills it without a NUL still ends there.
    return std::string(package_tag, strnlen(package_tag, sizeof package_tag));
}

QString shown_tag(const std::string &tag)
{
    return visible_text_of_utf8(QByteArray::fromStdString(tag));
}

bool is_up_to_date(const std::string &tag)
{
    const int version = tag_version(tag);
    // Boot loaders get -1 and so never count as up to date.
    return version >= 0 && version >= tag_version(package_firmware_tag());
}

bool is_supported_kind(const std::string &tag)
{
    // Compares no versions: a newer application sharing these 13 characters passes too.
    return begins_with(tag, package_tag, kKindLength) || is_package_boot_loader(tag);
}

bool is_application_tag(const std::string &tag)
{
    return begins_with(tag, kApplicationTagPrefix, kApplicationTagPrefixLength);
}

bool is_package_boot_loader(const std::string &tag)
{
    return begins_with(tag, kBootLoaderTag, kBootLoaderTagLength);
}

bool is_foreign_boot_loader(const std::string &tag)
{
    return begins_with(tag, kBootLoaderTagPrefix, kBootLoaderTagPrefixLength) && !is_package_boot_loader(tag);
}
