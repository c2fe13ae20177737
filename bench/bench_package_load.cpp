// Loads a package of twenty 2 MiB images and prints the time and the peak memory:
// the loader streams every image, so the peak stays far below the package size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "package/package_loader.h"
#include "package_writer.h"

namespace {

// Twenty images of 2 MiB make 40 MiB, so a loader that kept them all in memory would go well past
// these 16 MiB. The unit is KiB because Linux gives ru_maxrss in KiB, and the two are compared
// directly.
constexpr long PeakLimitKiB = 16 * 1024;

// Passes only alerts on, and to stderr, so stdout carries nothing but the figures.
class CSilentOwner : public ILoaderOwner {
public:
    void OnRunEvent(const RunEvent& event) override
    {
        if (event.kind == RunEventKind::Alert) std::fprintf(stderr, "loader: %s\n", event.text.c_str());
    }
    void CloseStatusWindow() override {}
};

// Header plus twenty images of MaxImageSize pattern bytes, written through one small buffer.
int WriteBenchPackage(const std::string& path)
{
    PackLayout layout;
    layout.header = ValidPackageHeader("BENCH");
    for (int n = 0; n < MaxTargets; ++n) {
        TargetEntry row;
        row.targetId = uint8_t(n + 1);
        row.name = "T" + std::to_string(n + 1);
        row.versionText = "01.00";
        // Starts lie 4 MiB apart and images are 2 MiB long, so the areas never overlap: n = 1
        // covers 0x00400000 to 0x005FFFFF, the end address being inclusive.
        row.startAddress = uint32_t(n) * 0x00400000u;
        row.endAddress = row.startAddress + MaxImageSize - 1;
        row.checkEndAddress = row.endAddress;
        row.areaSize = MaxImageSize;
        row.checkKind = CheckByteSumNone;
        row.linkMask = LinkMaskRs232c | LinkMaskEthernet;
        row.route = "01";
        layout.rows.push_back(row);
    }
    layout.imageCountField = MaxTargets;

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::string text = PackageHeaderText(layout);
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The peak counts from the start of the process, so writing the package must stay small too.
    // 64 KiB goes 32 times into an image; MaxImageSize has to remain a multiple of it, or the last
    // chunk would overrun the image.
    unsigned char chunk[65536];
    for (int n = 0; ok && n < MaxTargets; ++n) {
        for (uint32_t done = 0; ok && done < MaxImageSize; done += sizeof chunk) {
            // Adding n makes the images differ: image 0 begins 0, 7, 14 and image 1 begins 1, 8,
            // 15.
            for (std::size_t i = 0; i < sizeof chunk; ++i) chunk[i] = (unsigned char)(i * 7 + n);
            ok = std::fwrite(chunk, 1, sizeof chunk, out) == sizeof chunk;
        }
    }
    // fclose comes first in the condition, so the file is closed even after a failed write, and an
    // error in flushing the last buffered bytes also gives 0.
    return std::fclose(out) == 0 && ok ? 1 : 0;
}

}  // namespace

int main()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kestrune-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string home = std::string(pattern) + "/";
    setenv("KESTRUNE_HOME", home.c_str(), 1);
    std::string packagePath = home + "bench.bin";
    if (!WriteBenchPackage(packagePath)) {
        std::fprintf(stderr, "cannot write %s\n", packagePath.c_str());
        return 1;
    }

    PackageData data;
    CSilentOwner owner;
    auto start = std::chrono::steady_clock::now();
    int result = LoadPackage(packagePath, false, "", data, owner);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    struct rusage usage {};
    // Read after the load, since ru_maxrss is a high-water mark that never falls again.
    getrusage(RUSAGE_SELF, &usage);
    long peakKiB = usage.ru_maxrss;
    double megabytes = double(MaxTargets) * MaxImageSize / (1024.0 * 1024.0);
    std::printf("package_load: %d images, %.0f MiB, result %d\n", MaxTargets, megabytes, result);
    std::printf("time: %.3f s (%.0f MiB/s)\n", seconds, seconds > 0 ? megabytes / seconds : 0.0);
    std::printf("peak memory: %ld KiB (limit %ld KiB): %s\n", peakKiB, PeakLimitKiB,
                result == 1 && peakKiB < PeakLimitKiB ? "PASS" : "FAIL");

    DeleteWorkFiles(data);
    // With an error_code remove_all does not throw, so a failed clean-up leaves the exit code to
    // the result and the peak.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result == 1 && peakKiB < PeakLimitKiB ? 0 : 1;
}
