#include "tftpd_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "loopback.h"

namespace {
const char* const TftpdPath = "/usr/sbin/in.tftpd";
}

CTftpdServer::~CTftpdServer() { Stop(); }

int CTftpdServer::Start(const std::string& address, bool allowCreate)
{
    if (access(TftpdPath, X_OK) != 0) return 0;
    char pattern[] = "/tmp/kestrune_tftpd_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 0;
    folder_ = pattern;
    // The server drops to "nobody" and must create files here.
    chmod(folder_.c_str(), 0777);
    address_ = address;

    // A free port on our own address: bind, note it, let it go.
    int probe = BindUdp(address, 0, &port_);
    if (probe < 0) return 0;
    close(probe);

    std::string listen = address + ":" + std::to_string(port_);
    pid_ = fork();
    if (pid_ < 0) return 0;
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        if (allowCreate)
            execl(TftpdPath, TftpdPath, "--foreground", "--address", listen.c_str(), "--create", "--secure",
                  folder_.c_str(), static_cast<char*>(nullptr));
        else
            execl(TftpdPath, TftpdPath, "--foreground", "--address", listen.c_str(), "--secure", folder_.c_str(),
                  static_cast<char*>(nullptr));
        _exit(127);
    }

    // Ready once its port is taken.
    for (int i = 0; i < 500; ++i) {
        int fd = BindUdp(address, port_);
        if (fd < 0) return 1;
        close(fd);
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void CTftpdServer::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

bool CTftpdServer::ReadReceived(const std::string& name, std::vector<uint8_t>* bytes) const
{
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
