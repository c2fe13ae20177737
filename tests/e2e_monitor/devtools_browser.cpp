/*
 * Starts a headless chromium as a child process and exchanges NUL-terminated JSON messages with it
 * over two pipes. Start must succeed first, then OpenPage, which stores the session that Evaluate
 * and Screenshot address. These all go through Call, which writes one numbered request and reads
 * until the reply with that number arrives, the time runs out or the pipe ends. Bytes read beyond
 * that reply stay in pending_ for the next Call. Stop asks the browser to close, and kills its
 * process group if it does not exit.
 */
#include "devtools_browser.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Tries the PATH folders in order and returns the first executable match; an unset PATH or no
// match gives an empty string.
std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Collects 6 bits per character and emits a byte whenever 8 are there. "TWFu" has the values 19,
// 22, 5, 46: after W there are 12 bits, the top 8 are 77 ('M') and 4 remain; F and u complete 'a'
// and 'n'.
std::string Base64Decode(const std::string& text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int bits = 0;
    unsigned buffer = 0;
    for (char c : text) {
        const int v = value(c);
        // Skips line breaks and the '=' padding; bits left over at the end are dropped.
        if (v < 0) continue;
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace

bool CDevToolsBrowser::Start(const std::string& profileFolder, const std::string& logPath, std::string& problem)
{
    const std::string chromium = OnPath("chromium");
    if (chromium.empty()) {
        problem = "chromium is not on PATH (scripts/setup installs Debian's chromium)";
        return false;
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        problem = "no pipes for the browser";
        return false;
    }
    std::vector<std::string> argv = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profileFolder,
                                     "--remote-debugging-pipe",
                                     "about:blank"};
    // Chromium's sandbox does not run as root; anyone else keeps it.
    if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    pid_ = fork();
    if (pid_ < 0) {
        problem = "cannot start chromium";
        return false;
    }
    if (pid_ == 0) {
        // Makes the child leader of its own process group, so that Stop can kill the browser's
        // helper processes with it through -pid_.
        setpgid(0, 0);
        // Out of the way first, so that moving them to 3 and 4 cannot overwrite each other.
        const int readEnd = fcntl(in[0], F_DUPFD, 10);
        const int writeEnd = fcntl(out[1], F_DUPFD, 10);
        dup2(readEnd, 3);
        dup2(writeEnd, 4);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // Also closes inherited copies of the parent's pipe ends. A browser holding the write end
        // of its own input would never see that pipe close.
        for (int fd = 5; fd < 1024; ++fd) close(fd);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent gives up the child's ends; otherwise read would not report end of file once the
    // browser is gone.
    close(in[0]);
    close(out[1]);
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    // Keeps programs the test starts later from inheriting the pipes and holding them open.
    fcntl(toBrowser_, F_SETFD, FD_CLOEXEC);
    fcntl(fromBrowser_, F_SETFD, FD_CLOEXEC);
    // The request waits in the pipe until the browser is up, so this also serves as the wait for
    // startup, up to 30 seconds.
    if (Call("Browser.getVersion", nlohmann::json::object(), false, 30000).is_null()) {
        problem = "chromium does not answer on its DevTools pipe (see " + logPath + ")";
        return false;
    }
    return true;
}

void CDevToolsBrowser::Stop()
{
    // Makes a second Stop, such as the destructor's after an explicit one, do nothing.
    if (pid_ <= 0) return;
    Call("Browser.close", nlohmann::json::object(), false, 3000);
    if (toBrowser_ >= 0) close(toBrowser_);
    if (fromBrowser_ >= 0) close(fromBrowser_);
    toBrowser_ = fromBrowser_ = -1;
    // 100 ticks of 50 ms give the browser about 5 seconds to exit by itself.
    for (int tick = 0; tick < 100; ++tick) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(50000);
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Returns the reply's "result", or null on a timeout, a closed pipe or an error reply, so callers
// test for null alone.
nlohmann::json CDevToolsBrowser::Call(const std::string& method, const nlohmann::json& params, bool inPage,
                                      int timeoutMs)
{
    if (toBrowser_ < 0) return nullptr;
    const int id = nextId_++;
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
    if (inPage) message["sessionId"] = session_;
    // JSON escapes control characters inside strings, so a raw NUL can only be the end of a
    // message.
    const std::string text = message.dump() + std::string(1, '\0');
    if (write(toBrowser_, text.data(), text.size()) != ssize_t(text.size())) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Events and other replies come in between: take whole messages, keep the one asked for.
        size_t end;
        while ((end = pending_.find('\0')) != std::string::npos) {
            const std::string one = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            const nlohmann::json reply = nlohmann::json::parse(one, nullptr, false);
            // A late reply to a call that timed out carries an older id and is discarded here.
            if (reply.is_object() && reply.value("id", -1) == id)
                return reply.contains("result") ? reply["result"] : nlohmann::json();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return nullptr;
        pollfd p{fromBrowser_, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
        if (n <= 0) return nullptr;
        pending_.append(buffer, size_t(n));
    }
}

bool CDevToolsBrowser::OpenPage(const std::string& url, int width, int height)
{
    const nlohmann::json target = Call("Target.createTarget", {{"url", "about:blank"}}, false);
    if (target.is_null()) return false;
    const nlohmann::json attached =
        Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
    if (attached.is_null()) return false;
    session_ = attached["sessionId"];
    // Set before navigating, so that the page is laid out at this size from the start.
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, true);
    return !Call("Page.navigate", {{"url", url}}, true).is_null();
}

// Gives null when the call fails, when the script throws, and when the expression has no JSON
// value, such as undefined.
nlohmann::json CDevToolsBrowser::Evaluate(const std::string& expression)
{
    const nlohmann::json result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, true);
    if (result.is_null() || result.contains("exceptionDetails") || !result.contains("result")) return nullptr;
    return result["result"].value("value", nlohmann::json());
}

bool CDevToolsBrowser::Screenshot(const std::string& path)
{
    const nlohmann::json shot = Call("Page.captureScreenshot", {{"format", "png"}}, true);
    if (shot.is_null() || !shot.contains("data")) return false;
    std::ofstream(path, std::ios::binary) << Base64Decode(shot["data"].get<std::string>());
    return true;
}
