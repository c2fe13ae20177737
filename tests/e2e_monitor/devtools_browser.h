// Debian's chromium, headless, driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL on fds 3 and 4), so a
// test reads the page's live DOM and takes screenshots as a browser shows them.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>

class CDevToolsBrowser {
public:
    CDevToolsBrowser() = default;
    ~CDevToolsBrowser() { Stop(); }
    CDevToolsBrowser(const CDevToolsBrowser&) = delete;
    CDevToolsBrowser& operator=(const CDevToolsBrowser&) = delete;

    // chromium from PATH with a fresh profile in profileFolder, its messages
    // into logPath. False and the reason when it is not there or does not answer.
    bool Start(const std::string& profileFolder, const std::string& logPath, std::string& problem);
    void Stop();

    // Opens url in a new tab of width x height CSS pixels and attaches to it.
    bool OpenPage(const std::string& url, int width, int height);
    // The value of a JavaScript expression in the page (returned by value), or null.
    nlohmann::json Evaluate(const std::string& expression);
    // A PNG of the page as shown.
    bool Screenshot(const std::string& path);

private:
    nlohmann::json Call(const std::string& method, const nlohmann::json& params, bool inPage, int timeoutMs = 15000);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string pending_;
    std::string session_;
};
