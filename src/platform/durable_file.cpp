/*
 * Writes a file through to the disk, and words a failure for the operator. Once the file is open,
 * flush and close run even after a failed write, so the stream is always closed; the first failure
 * supplies the reason, and any failure removes the file.
 */
#include "platform/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

int WriteDurableFile(const std::string& path, const void* bytes, size_t count, std::string& reason)
{
    std::FILE* file = OpenFile(path, "wb");
    if (!file) {
        reason = std::strerror(errno);
        return 0;
    }
    int error = 0;  // the first failure's errno
    const auto note = [&error](bool ok) {
        // A step can fail without setting errno; EIO then keeps error from staying 0, which would
        // count as success.
        if (!ok && error == 0) error = errno != 0 ? errno : EIO;
    };
    errno = 0;
    note(std::fwrite(bytes, 1, count, file) == count);
    note(SyncToDisk(file));
    note(std::fclose(file) == 0);
    if (error == 0) return 1;
    // The file is closed by now, which Windows needs before it removes one, and error already
    // holds the reason, so a change of errno here does no harm.
    std::remove(path.c_str());
    reason = std::strerror(error);
    return 0;
}

std::string FileProblemText(const std::string& path, const char* what, const std::string& reason)
{
    const size_t slash = path.find_last_of(PathSeparator == '\\' ? "/\\" : "/");
    // "/a/b.bin" splits into "/a" and "b.bin"; a bare "b.bin" is reported as in ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name + " " + what + " in " + folder + ": " + reason;
}
