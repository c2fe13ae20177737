// The few POSIX calls the unit tests make, for their Windows build (run under
// Wine): put in front of every test source there, so the tests stay as they are.
#pragma once
#ifdef _WIN32
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <direct.h>
#include <io.h>
#include <string>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// mkdtemp: the XXXXXX at the end become a name no folder has yet.
inline char* mkdtemp(char* pattern)
{
    const std::string original = pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = original;
        if (_mktemp_s(candidate.data(), candidate.size() + 1) != 0) return nullptr;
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
