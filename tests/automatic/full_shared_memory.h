// Runs a piece of a test in a child process whose /dev/shm is a tiny tmpfs
// that is already full, as on a line PC whose shared memory ran out. The
// child has a mount namespace of its own (root, or a user namespace where
// the system allows one), so nothing outside it is touched.
#pragma once
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's exit status when it could not be given such a /dev/shm.
constexpr int FullSharedMemoryUnavailable = 77;

namespace full_shared_memory {

inline bool WriteText(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// A mount namespace, as root or as this user mapped to root in a user namespace.
inline bool EnterOwnMounts()
{
    if (unshare(CLONE_NEWNS) == 0) return true;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteText("/proc/self/setgroups", "deny");
    return WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

inline bool FillSharedMemory()
{
    if (!EnterOwnMounts()) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=1777") != 0) return false;
    const int fd = open("/dev/shm/filler", O_WRONLY | O_CREAT, 0600);
    if (fd < 0) return false;
    const std::string page(4096, 'x');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    close(fd);
    return true;
}

}  // namespace full_shared_memory

// The child's exit status: body's result, or FullSharedMemoryUnavailable.
inline int RunWithFullSharedMemory(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(full_shared_memory::FillSharedMemory() ? body() : FullSharedMemoryUnavailable);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
