// ScopedFd: the owner of one file descriptor, closed when the owner ends.
//
// A negative number owns nothing. Close() closes at once and reports whether the system kept
// the file's data (an error such as EIO from close means bytes may be lost); an interrupted
// close (EINTR) counts as closed, and no close is ever retried (see Eintr.h). Moving hands the
// descriptor over and leaves the source owning nothing.
#pragma once

namespace zb::posix {

// Closes `fd` once (never retried); false when close reported an error other than EINTR.
bool CloseDescriptor(int fd);

class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : fd_(fd) {}
    ScopedFd(ScopedFd&& other) noexcept : fd_(other.Release()) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() { Close(); }

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    // The descriptor, no longer owned.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor owned so far (its result is not reported) and owns `fd`.
    void Reset(int fd = -1) {
        Close();
        fd_ = fd;
    }
    // Closes now; true when nothing was owned or the close reported no error.
    bool Close() { return fd_ < 0 || CloseDescriptor(Release()); }

private:
    int fd_ = -1;
};

} // namespace zb::posix
