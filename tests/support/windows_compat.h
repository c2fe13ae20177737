// The few POSIX calls the unit tests make, for their Windows build (run under
// Wine): put in front of every test source there, so the tests stay as they are.
#pragma once
#ifdef _WIN32
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <direct.h>
#include <io.h>
#include <random>
#include <string>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// mkdtemp: the XXXXXX at the end become a name no folder has yet. Random,
// not _mktemp_s: that one takes the process id, which Wine gives alike to
// tests that run side by side.
inline char* mkdtemp(char* pattern)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device random;
    const std::string original = pattern;
    const std::size_t x = original.rfind("XXXXXX");
    if (x == std::string::npos || x + 6 != original.size()) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = original;
        for (std::size_t i = x; i < candidate.size(); ++i) candidate[i] = letters[random() % 36];
        if (_mkdir(candidate.c_str()) == 0) {
            candidate.copy(pattern, candidate.size());
            return pattern;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

inline int mkdir(const char* path, int) { return _mkdir(path); }

inline std::tm* localtime_r(const std::time_t* moment, std::tm* local)
{
    return localtime_s(local, moment) == 0 ? local : nullptr;
}
#endif
