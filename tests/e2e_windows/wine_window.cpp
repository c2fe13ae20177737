/*
 * Gives a Windows program a screen of its own and a way to steer it: a private Xvfb starts, its
 * display goes into the Wine prefix's environment, and the program is then driven through a helper
 * tool that runs in the same prefix. BeforeWineStart must add the display before Wine starts, and
 * SetUp installs the program and imports the registry settings after the base fixture has
 * succeeded. Screenshots arrive as BMP files in the test's home folder and leave as PNG files,
 * written here with zlib alone.
 */
#include "e2e_windows/wine_window.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "e2e_windows/windows_build.h"

namespace {

namespace fs = std::filesystem;

// PNG stores integers with the highest byte first: 1024 becomes 00 00 04 00.
void PutBig32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
}

// The length counts the data alone, but the CRC covers type and data, so the two are joined first.
void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutBig32(out, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    PutBig32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// Checks no bounds: the caller makes sure that at + 3 is inside. BmpToPng's 54-byte minimum covers
// its highest read, bytes 22 to 25.
uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

}  // namespace

bool BmpToPng(const std::string& bmpPath, const std::string& pngPath)
{
    const std::vector<uint8_t> bmp = ReadBytes(bmpPath);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return false;
    const uint32_t offset = Little32(bmp, 10);
    const int width = int(Little32(bmp, 18));
    // A BMP stored bottom row first has a positive height, becomes negative here and is refused
    // below.
    const int height = -int(Little32(bmp, 22));  // the driver writes top row first
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    if (width <= 0 || height <= 0 || bmp.size() < offset + stride * size_t(height)) return false;
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        // Each PNG row begins with its filter type, 0 for none; this is the + 1 in the reserve
        // above.
        raw += '\0';
        const uint8_t* row = bmp.data() + offset + stride * size_t(y);
        // BMP keeps blue first, PNG red first. The row's padding is left out.
        for (int x = 0; x < width; ++x) raw += {char(row[3 * x + 2]), char(row[3 * x + 1]), char(row[3 * x])};
    }
    std::string packed(compressBound(uLong(raw.size())), '\0');
    // Goes in as the room available and comes back as the length used, to which the buffer is then
    // cut.
    uLongf packedSize = uLongf(packed.size());
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBig32(header, uint32_t(width));
    PutBig32(header, uint32_t(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", std::string());
    std::ofstream out(pngPath, std::ios::binary);
    out << png;
    return bool(out);
}

bool XDisplay::Start(const std::string& folder, const std::string& size)
{
    const std::string numberFile = folder + "/display.txt";
    // exec puts Xvfb in the shell's place, so that Running and Stop act on the server itself. It
    // writes its display number to descriptor 3, which the shell has pointed at the file.
    const std::string script =
        "exec Xvfb -displayfd 3 -screen 0 " + size + "x24 -nolisten tcp -ac 3>'" + numberFile + "'";
    if (!server_.Start({"/bin/sh", "-c", script}, folder, {}, folder + "/xvfb.txt")) {
        error_ = "Xvfb did not start";
        return false;
    }
    // 1500 waits of 20 ms make the 30 s.
    for (int tick = 0; tick < 1500; ++tick) {
        const std::string text = ReadWholeFile(numberFile);
        // The line end shows that the number is complete; without it, "1" could be read from a
        // "12" still being written.
        if (!text.empty() && text.back() == '\n') {
            number_ = text.substr(0, text.size() - 1);
            return true;
        }
        if (!server_.Running()) break;
        usleep(20000);
    }
    error_ = "Xvfb gave no display within 30 s: " + ReadWholeFile(folder + "/xvfb.txt");
    return false;
}

void WineWindowTest::BeforeWineStart()
{
    if (WindowsProgram("kestrune").empty())
        return Missing("kestrune.exe is not built in " + WindowsBuildFolder() + " (scripts/windows)");
    if (access(WindowsTestTool("window-driver").c_str(), R_OK) != 0)
        return Missing("the window-driver tool is not built: " + WindowsTestTool("window-driver"));
    // Wine's desktop, started with the prefix's services, draws on the display that is there then.
    ASSERT_TRUE(display.Start(home.Path(), ScreenSize())) << display.Error();
    wine.AddEnvironment(display.Environment());
}

void WineWindowTest::SetUp()
{
    WindowsInstallation::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be asked for here.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(wine.Install(WindowsProgram("kestrune")));
    // Wine draws the frames and captions itself (there is no window manager),
    // and a Japanese face stands in for Windows' own.
    const CliResult settings = wine.RunProgram(
        "reg", {"import", WinePrefix::WindowsPath(KESTRUNE_SOURCE_DIR "/tests/e2e_windows/window-settings.reg")},
        wine.Tools(), home.File("reg.txt"), 120);
    ASSERT_EQ(settings.status, 0) << settings.output;
}

bool WineWindowTest::StartWindow(const std::vector<std::string>& arguments)
{
    return wine.StartProgram(window, Tools("kestrune.exe"), arguments, wine.Tools(), home.File("window.txt"));
}

CliResult WineWindowTest::Drive(const std::vector<std::string>& commands, int timeoutSeconds)
{
    // Numbered per call (driver1.txt, driver2.txt), so that a later call does not overwrite an
    // earlier output.
    const std::string output = home.File("driver" + std::to_string(++drives_) + ".txt");
    CliResult result =
        wine.RunProgram(WindowsTestTool("window-driver"), commands, wine.Tools(), output, timeoutSeconds);
    result.output = LinuxLines(result.output);
    return result;
}

void WineWindowTest::KeepScreenshot(const std::string& name)
{
    const std::string folder = KESTRUNE_BUILD_DIR "/screenshots";
    fs::create_directories(folder);
    EXPECT_TRUE(BmpToPng(home.File(name + ".bmp"), folder + "/windows-" + name + ".png")) << name;
}
