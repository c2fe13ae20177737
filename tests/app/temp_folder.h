// A fresh folder per test, used as the program's folder ($KESTRUNE_HOME) and
// as the working folder, so that tests run side by side.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class TempProgramFolder {
public:
    TempProgramFolder()
    {
        char pattern[] = "/tmp/kestrune-app-XXXXXX";
        path_ = mkdtemp(pattern);
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        setenv("KESTRUNE_HOME", path_.c_str(), 1);
    }
    ~TempProgramFolder()
    {
        std::filesystem::current_path(oldCwd_);
        unsetenv("KESTRUNE_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::filesystem::path oldCwd_;
};
