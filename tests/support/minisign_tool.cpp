/*
 * Builds shell commands for the minisign program, runs them and turns the exit status into a bool.
 * Paths and comments pass through Quoted first, so that spaces and quotes stay inside one
 * argument. The key files named by MakeMinisignKeys feed the signing call and TrustKey, which
 * copies the public one without using the shell.
 */
#include "support/minisign_tool.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote ends the string, adds an escaped
    // quote and starts again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Run(const std::string& command)
{
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A command that did not exit normally
    // gives -1, which callers see as failure.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

bool MakeMinisignKeys(const std::string& folder, const std::string& name, MinisignKeyFiles* keys)
{
    const std::string base = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    keys->publicKey = base + ".pub";
    keys->secretKey = base + ".key";
    // Input from /dev/null makes a prompt meet end of file instead of blocking the test run.
    return Run("minisign -G -W -f -p " + Quoted(keys->publicKey) + " -s " + Quoted(keys->secretKey) +
               " >/dev/null 2>&1 </dev/null") == 0;
}

bool SignWithMinisign(const std::string& file, const MinisignKeyFiles& keys, bool legacy,
                      const std::string& trustedComment, const std::string& signature)
{
    std::string command = "minisign -S -s " + Quoted(keys.secretKey) + " -m " + Quoted(file);
    if (legacy) command += " -l";
    if (!trustedComment.empty()) command += " -t " + Quoted(trustedComment);
    if (!signature.empty()) command += " -x " + Quoted(signature);
    return Run(command + " >/dev/null 2>&1 </dev/null") == 0;
}

bool VerifyWithMinisign(const std::string& file, const std::string& publicKey, std::string* output)
{
    // The output goes beside the checked file, so its folder must be writable; if the shell cannot
    // open this file, the check returns false.
    const std::string outPath = file + ".verify.txt";
    const bool ok = Run("minisign -V -p " + Quoted(publicKey) + " -m " + Quoted(file) + " >" + Quoted(outPath) +
                        " 2>&1 </dev/null") == 0;
    if (output) {
        std::ifstream in(outPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    std::remove(outPath.c_str());
    return ok;
}

bool TrustKey(const std::string& home, const MinisignKeyFiles& keys)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(home) / "trusted-keys";
    std::filesystem::create_directories(folder, error);
    // With the error argument a failed copy returns false instead of throwing, which also covers a
    // folder that could not be created above.
    return std::filesystem::copy_file(keys.publicKey, folder / std::filesystem::path(keys.publicKey).filename(),
                                      std::filesystem::copy_options::overwrite_existing, error);
}
