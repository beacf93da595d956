// The first 8 KiB of a cartridge and a whole dump are whatever the slot
// answers: identification and verification must cope with any bytes.
#include "cart/identify.h"
#include "cart/nointro.h"
#include "cart/verify.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> head(kCartIdentifyBytes, 0xFF);
    std::memcpy(head.data(), data, size < head.size() ? size : head.size());
    CartInfo info;
    identify_cartridge(head.data(), &info);

    // A folder that holds no DAT: the verdict then rests on the header alone.
    static const NoIntroDatabase empty(QStringLiteral("/nonexistent/mdreader-fuzz"));
    const VerifyReport report = verify_dump(data, static_cast<int>(size), empty);
    verify_report_lines(report);
    header_serial(data, static_cast<int>(size));
    return 0;
}
