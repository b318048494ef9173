#include "Platform/Posix/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::posix {

std::optional<std::string> ReadRegularFile(const std::string& path, off_t longest) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= longest) {
        std::string content(static_cast<size_t>(info.st_size), '\0');
        size_t got = 0;
        while (got < content.size()) {
            const ssize_t n = ::read(descriptor, content.data() + got, content.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        content.resize(got);
        bytes = std::move(content);
    }
    ::close(descriptor);
    return bytes;
}

} // namespace zb::posix
