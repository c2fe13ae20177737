// The line controller's view of the station table: opens the mapping
// "UpdateInformation" by its name, as any other Windows program would, and
// prints the twenty records. It waits for the mapping to appear, follows one
// station's status until it reads DONE (or ERROR), prints every record, then
// holds the mapping open for HOLD seconds so that others can read it too.
// Usage: station-table-reader STATION DONE HOLD
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const DWORD TableBytes = 11280;
const DWORD RecordBytes = 564;

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void PrintRecord(const char* record, int station)
{
    int32_t progress = 0;
    std::memcpy(&progress, record + 560, 4);
    std::printf("%02d status=\"%s\" caption=\"%s\" progress=%d error=\"%s\"\n", station, Text(record, 16).c_str(),
                Text(record + 528, 32).c_str(), int(progress), Text(record + 16, 512).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "Usage: station-table-reader STATION DONE HOLD\n");
        return 2;
    }
    const int station = std::atoi(argv[1]);
    const std::string done = argv[2];
    HANDLE mapping = nullptr;
    for (int tick = 0; tick < 12000 && !mapping; ++tick) {
        mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "UpdateInformation");
        if (!mapping) Sleep(10);
    }
    if (!mapping) {
        std::printf("no mapping UpdateInformation: error %lu\n", GetLastError());
        return 1;
    }
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, TableBytes));
    if (!view) {
        std::printf("MapViewOfFile: error %lu\n", GetLastError());
        return 1;
    }
    const char* record = view + RecordBytes * (station - 1);
    std::string last;
    for (int tick = 0; tick < 30000; ++tick) {
        const std::string status = Text(record, 16);
        if (status != last) {
            std::printf("seen \"%s\"\n", status.c_str());
            std::fflush(stdout);
            last = status;
        }
        if (status == done || status == "ERROR") break;
        Sleep(10);
    }
    for (int n = 1; n <= 20; ++n) PrintRecord(view + RecordBytes * (n - 1), n);
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(DWORD(std::atoi(argv[3])) * 1000);
    return last == done ? 0 : 3;
}
