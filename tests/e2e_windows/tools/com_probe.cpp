// Opens a COM port the way the updater does, sends one line and prints the
// answer: proves what a COM port of Wine reaches.
// Usage: com-probe COMn TEXT
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: com-probe COMn TEXT\n");
        return 2;
    }
    const std::string name = std::string("\\\\.\\") + argv[1];
    HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 10, 1000};
    if (!SetupComm(port, 2048, 2048) || !GetCommState(port, &settings)) return 3;
    settings.BaudRate = CBR_115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    if (!SetCommState(port, &settings) || !SetCommTimeouts(port, &timeouts) ||
        !PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR))
        return 4;
    const std::string line = std::string(argv[2]) + "\n";
    DWORD written = 0;
    if (!WriteFile(port, line.data(), DWORD(line.size()), &written, nullptr)) return 5;
    // What waits is counted as the updater counts it, then read in one go.
    std::string answer;
    for (int tick = 0; tick < 500 && answer.find('\n') == std::string::npos; ++tick) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port, &errors, &status)) return 6;
        if (status.cbInQue == 0) {
            Sleep(10);
            continue;
        }
        char buffer[256];
        DWORD got = 0;
        if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr)) return 7;
        answer.append(buffer, got);
    }
    std::printf("answer: %s", answer.c_str());
    CloseHandle(port);
    return answer.empty() ? 8 : 0;
}
