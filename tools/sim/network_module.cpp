/*
 * Plays a device with a line-based command prompt that receives its files over TFTP. OnAccept and
 * OnReadable turn socket bytes into lines, HandleLine answers them and moves the state between
 * application and bootloader, and an accepted update command arms the TFTP server. When that
 * server hands over a finished file, the callback set in the constructor stores it and sets a due
 * time, and a later OnTick says "ok" or plays a configured fault. An image therefore needs "start
 * bootloader", "erase image", the update command and the transfer, in that order.
 */
#include "network_module.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_server.h"

CNetworkModule::CNetworkModule(const SimConfig& config, CTranscript& transcript, CCable& cable, CTftpServer& tftp)
    : config_(config), log_(transcript), cable_(cable), tftp_(tftp)
{
    // Runs when a transfer is complete. The "ok" is only scheduled here: with a write time of 500,
    // a file done at 10000 is confirmed by the first OnTick at 10500 or later. Clearing erased_
    // means the next image needs a new "erase image", and a second file of the same name replaces
    // the first.
    tftp_.OnFileDone([this](const std::string& name, std::vector<uint8_t>&& data, uint64_t nowMs) {
        log_.Event("module", "tftp " + name + " " + std::to_string(data.size()) + " bytes");
        files_[name] = std::move(data);
        erased_ = false;
        okDueMs_ = nowMs + config_.moduleWriteMs;
    });
}

CNetworkModule::~CNetworkModule()
{
    for (auto& c : clients_) close(c->fd);
    if (listen_ >= 0) close(listen_);
}

int CNetworkModule::Open(const std::string& address, int port, std::string& error)
{
    listen_ = ListenTcp(address, port, error);
    return listen_ >= 0 ? 1 : 0;
}

std::vector<int> CNetworkModule::ClientFds() const
{
    std::vector<int> fds;
    for (const auto& c : clients_) fds.push_back(c->fd);
    return fds;
}

CNetworkModule::Client* CNetworkModule::ClientById(int id)
{
    // The pointer holds until that client is erased; other clients coming and going do not move
    // it, because the vector holds unique_ptrs.
    for (auto& c : clients_)
        if (c->id == id) return c.get();
    return nullptr;
}

void CNetworkModule::DropClients()
{
    for (auto& c : clients_) {
        log_.Line("module#" + std::to_string(c->id), "connection closed: the cable is cut");
        close(c->fd);
    }
    clients_.clear();
}

void CNetworkModule::OnAccept(uint64_t)
{
    std::string peer;
    int fd = AcceptClient(listen_, peer);
    if (fd < 0) return;
    // With the cable cut the connection is still accepted, so that it can be closed at once
    // instead of waiting in the listen queue.
    if (cable_.IsCut()) {
        log_.Line("module", "connection from " + peer + " closed: the cable is cut");
        close(fd);
        return;
    }
    auto c = std::make_unique<Client>();
    c->fd = fd;
    c->id = nextId_++;
    log_.Line("module#" + std::to_string(c->id), "connected from " + peer);
    clients_.push_back(std::move(c));
}

void CNetworkModule::Say(Client& c, const std::string& text)
{
    SendAll(c.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void CNetworkModule::OnReadable(int fd, uint64_t nowMs)
{
    for (size_t i = 0; i < clients_.size(); ++i) {
        Client& c = *clients_[i];
        if (c.fd != fd) continue;
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // An orderly close (0) and a receive error (-1) end the client alike. The erase destroys
        // what c refers to, so nothing may touch c after it.
        if (n <= 0) {
            log_.Line("module#" + std::to_string(c.id), "connection closed");
            close(fd);
            clients_.erase(clients_.begin() + static_cast<long>(i));
            return;
        }
        for (ssize_t k = 0; k < n; ++k) {
            char ch = buf[k];
            // Only "\n" ends a line, and one "\r" before it is dropped. A line split over several
            // reads is collected in c.line, and one read may hold several lines.
            if (ch == '\n') {
                std::string line = c.line;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                c.line.clear();
                HandleLine(c, line, nowMs);
            } else if (c.line.size() < 256) {
                // Beyond 256 characters the rest of a line is dropped up to its "\n", which bounds
                // the memory a client can use.
                c.line.push_back(ch);
            }
        }
        return;
    }
}

void CNetworkModule::HandleLine(Client& c, const std::string& line, uint64_t)
{
    std::string name = "module#" + std::to_string(c.id);
    // The cable hears each line before it has any effect, so a line lost to the cut neither
    // changes state nor gets an answer.
    if (!cable_.Hear(name, line.empty() ? "wake-up" : "\"" + line + "\"")) return;
    const char* prompt = bootloader_ ? "#" : ">";
    if (line.empty()) {
        if (config_.faults.moduleFaults & ModuleNoPrompt) {
            log_.Line(name, "wake-up: fault no-prompt, silent");
            return;
        }
        log_.Line(name, std::string("wake-up -> prompt ") + prompt);
        Say(c, std::string("\r\n") + prompt);
        return;
    }
    std::string answer;
    if (line == "start bootloader") {
        if (!bootloader_) log_.Event(name, "module bootloader");
        bootloader_ = true;
        answer = "\r\nok\r\n";
    } else if (line == "start image") {
        if (bootloader_) log_.Event(name, "module application");
        bootloader_ = false;
        answer = "\r\nok\r\n";
    } else if (!bootloader_ && (line == "erase image" || line.rfind("update ", 0) == 0)) {
        log_.Violation(name, "\"" + line + "\" in the application");
        answer = "\r\nERROR: not in the bootloader\r\n";
    } else if (line == "erase image") {
        log_.Event(name, "module erase image");
        erased_ = true;
        answer = "\r\nok\r\n";
    } else if (line == "update bootloader" || line == "update image" || line == "update image cne") {
        // Kind 1 is the bootloader, 2 the cne image, 3 the plain image. Kinds 2 and 3 need a
        // preceding erase, kind 1 does not.
        int kind = line == "update bootloader" ? 1 : (line == "update image cne" ? 2 : 3);
        if (kind != 1 && !erased_) {
            log_.Violation(name, "\"" + line + "\" without \"erase image\" first");
            answer = "\r\nERROR: image area not erased\r\n";
        } else {
            log_.Event(name, "module " + line);
            tftp_.Arm(kind);
            // OnTick looks this id up later, so the "ok" goes to the connection that asked for the
            // update.
            updateClient_ = c.id;
            answer = "\r\nstart tftp client\r\n";
        }
    } else {
        log_.Line(name, "\"" + line + "\": unknown command");
        answer = "\r\nERROR: unknown command\r\n";
    }
    // Each answer above starts and ends with "\r\n", and the log leaves both out: "\r\nok\r\n" has
    // 6 characters, so substr(2, 2) gives "ok". An answer without these ends would be logged cut
    // short.
    log_.Line(name, "\"" + line + "\" -> \"" + answer.substr(2, answer.size() - 4) + "\"");
    Say(c, answer);
}

void CNetworkModule::OnTick(uint64_t nowMs)
{
    if (chatterDueMs_ != 0 && nowMs >= chatterDueMs_) {
        // A log line every 900 ms, as long as the announcing connection lasts; never "ok".
        Client* c = ClientById(updateClient_);
        if (!c) {
            log_.Line("module", "fault chatter: connection gone, " + std::to_string(chatterLines_) + " log lines");
            chatterDueMs_ = 0;
            return;
        }
        ++chatterLines_;
        Say(*c, "\r\nflash: verifying sector " + std::to_string(chatterLines_) + "\r\n");
        chatterDueMs_ = nowMs + 900;
    }
    // Zero means that no file waits for its "ok". The time is cleared before the faults are looked
    // at, so each file is handled once.
    if (okDueMs_ == 0 || nowMs < okDueMs_) return;
    okDueMs_ = 0;
    if (config_.faults.moduleFaults & ModuleNoOk) {
        log_.Line("module", "file written: fault no-ok, no \"ok\"");
        return;
    }
    if (config_.faults.moduleFaults & ModuleChatter) {
        log_.Line("module", "file written: fault chatter, log lines instead of \"ok\"");
        // The chatter block above has already run in this tick, so the first log line comes with
        // the next one.
        chatterDueMs_ = nowMs;
        chatterLines_ = 0;
        return;
    }
    Client* c = ClientById(updateClient_);
    // If the announcing connection has gone, the newest one gets the "ok", as for a tool that
    // reconnected during the transfer.
    if (!c && !clients_.empty()) c = clients_.back().get();
    if (!c) {
        log_.Line("module", "file written: no connection to say \"ok\" on");
        return;
    }
    log_.Line("module#" + std::to_string(c->id), "file written -> \"ok\"");
    Say(*c, "\r\nok\r\n");
}

int CNetworkModule::WriteDump(const std::string& dir, std::vector<std::string>& summary, std::string& error) const
{
    summary.push_back(std::string("module ") + (bootloader_ ? "bootloader" : "application"));
    for (const auto& [name, data] : files_) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // One test covers the open as well: writing to a stream that failed to open leaves it
        // failed.
        if (!out) {
            error = dir + "/" + name + ": " + std::strerror(errno);
            return 0;
        }
        summary.push_back("file " + name + " " + std::to_string(data.size()) + " bytes");
    }
    return 1;
}
