// Another program's named file mapping: creates NAME of SIZE bytes in the
// paging file (a mapping that is already there is taken as it is), says
// "holding" and keeps it until it is ended or SECONDS have passed.
// Usage: mapping-holder NAME SIZE SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mapping-holder NAME SIZE SECONDS\n");
        return 2;
    }
    const DWORD size = DWORD(std::strtoul(argv[2], nullptr, 10));
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, argv[1]);
    if (!mapping) {
        std::printf("CreateFileMapping %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("holding %s\n", argv[1]);
    std::fflush(stdout);
    Sleep(DWORD(std::strtoul(argv[3], nullptr, 10)) * 1000);
    CloseHandle(mapping);
    return 0;
}
