// The station's update-information reader over a file's bytes in memory.
#include <array>

#include "package/update_information.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UpdateInformation info;
    info.packageFolder = "/";
    const UpdateInformation before = info;
    const int ok = ReadUpdateInformationBytes(data, size, info);
    if (!ok) {
        FUZZ_CHECK(info.ipAddress == before.ipAddress && info.skip == before.skip &&
                       info.packageFolder == before.packageFolder,
                   "a refused file changed the station's settings");
        return 0;
    }
    std::array<uint8_t, 4> octets{};
    FUZZ_CHECK(ParseIpAddress(info.ipAddress, octets) == 1, "taken address \"%s\"", info.ipAddress.c_str());
    FUZZ_CHECK(info.skip == 0 || info.skip == 1, "skip %d", info.skip);
    // A line holds at most MaxInfoLine bytes; read as Shift_JIS, each byte
    // becomes at most three of UTF-8 (a half-width katakana).
    FUZZ_CHECK(info.packageFolder.size() <= 3 * size_t(MaxInfoLine), "folder of %zu bytes", info.packageFolder.size());
    return 0;
}
