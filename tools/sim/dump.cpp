// What the product holds when it ends: per target targetNN.bin (the bytes
// from the lowest to the highest address written since their last erase,
// gaps 0xFF; its base address is in summary.txt) and parameter.bin.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "product.h"

namespace {

int WriteBytes(const std::string& path, const uint8_t* data, size_t n, std::string& error)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    out.close();
    if (!out) {
        error = path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}

}  // namespace

int CProduct::WriteDump(const std::string& dir, std::vector<std::string>& summary, std::string& error) const
{
    static const char* const modes[] = {"normal", "rebooting", "update"};
    summary.push_back(std::string("mode ") + modes[mode_] + " routed " + Id2(routed_));
    for (int id = 1; id <= MaxTargets; ++id) {
        if (!config_.targets[id].exists) continue;
        uint32_t low = 0, high = 0;
        std::vector<uint8_t> bytes;
        if (flash_[id].DataExtent(low, high)) {
            bytes.resize(size_t(high - low) + 1);
            flash_[id].Read(low, bytes.size(), bytes.data());
        }
        std::string name = "target" + Id2(id) + ".bin";
        if (!WriteBytes(dir + "/" + name, bytes.data(), bytes.size(), error)) return 0;
        summary.push_back("flash " + Id2(id) + " base " + Hex8(low) + " size " + std::to_string(bytes.size()) +
                          " version " + Hex8(versions_[id]).substr(6));
    }
    if (!WriteBytes(dir + "/parameter.bin", parameters_.data(), parameters_.size(), error)) return 0;
    summary.push_back("parameters base " + Hex8(parameterAddress_) + " size " + std::to_string(parameters_.size()));
    return 1;
}
