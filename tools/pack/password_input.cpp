/*
 * Supplies the password for an encrypted secret key, read from a file or typed at a terminal.
 * PasswordFrom only builds a function; the file is opened or the prompt shown when the key loader
 * calls it, so an unencrypted key never asks. Both ways end in ReadPasswordLine, and a failure
 * comes back as false with a reason.
 */
#include "password_input.h"

#include <cstdio>
#include <cstring>

#include "package/signature_crypto.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace {

constexpr int PasswordMaxBytes = 1024;

// The first line without its line end.
bool ReadPasswordLine(std::FILE* in, std::string& password)
{
    // Two bytes more than the longest password, for the newline and the terminating zero.
    char line[PasswordMaxBytes + 2];
    // False only if nothing could be read. A blank line counts as an empty password.
    const bool got = std::fgets(line, sizeof line, in) != nullptr;
    if (got) {
        std::size_t n = std::strcspn(line, "\r\n");
        password.assign(line, n);
    }
    signature_crypto::Wipe(line, sizeof line);
    return got;
}

bool PromptOnTerminal(const std::string& keyPath, std::string& password, std::string& reason)
{
    std::FILE* tty = OpenTerminal();
    if (!tty) {
        reason = "the secret key " + keyPath +
                 " is encrypted: give its password with --password-file FILE, "
                 "or sign on a terminal";
        return false;
    }
    std::fprintf(tty, "Password for %s: ", keyPath.c_str());
    // The prompt has no newline, so it might stay in the buffer without this.
    std::fflush(tty);
    const bool terminal = SetTerminalEcho(tty, false);
    const bool got = ReadPasswordLine(tty, password);
    // Echo is restored only if it was really switched off, and also when reading failed.
    if (terminal) SetTerminalEcho(tty, true);
    std::fputs("\n", tty);
    std::fclose(tty);
    if (!got) reason = "no password was given for " + keyPath;
    return got;
}

}  // namespace

PasswordSource PasswordFrom(const std::string& passwordFile, const std::string& keyPath)
{
    // Captures copies, because the function may run after the caller's strings are gone.
    return [passwordFile, keyPath](std::string& password, std::string& reason) {
        if (passwordFile.empty()) return PromptOnTerminal(keyPath, password, reason);
        std::FILE* in = OpenFile(passwordFile, "rb");
        if (!in) {
            reason = "cannot open the password file " + passwordFile;
            return false;
        }
        const bool got = ReadPasswordLine(in, password);
        std::fclose(in);
        if (!got) reason = "the password file " + passwordFile + " is empty";
        return got;
    };
}
