#include "Common/Mac/FileLibrary.h"

#include "Common/PathLibrary.h"
#include "Platform/Posix/RunUtility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using zb::posix::RunUtility;

namespace {

// The system takes a path up to its first NUL byte, so a path that holds one would make an
// operation act on a shorter path than the one it was given (and checked): such a path is never
// handed over.
bool HoldsNul(const ZbString& path) {
    return path.IsSet() && std::memchr(path.ConstData(), '\0', path.Size()) != nullptr;
}

// The path without the separators at its end ("a//" -> "a"; a path of separators only -> "/").
// The system resolves "link/" to the folder that the link points to, while "link" is the link
// itself: a folder operation that is handed "link/" would act on the link's target.
ZbString WithoutTrailingSeparators(const ZbString& path) {
    size_t size = path.Size();
    while (size > 1 && path.ConstData()[size - 1] == '/')
        --size;
    return size == path.Size() ? path : ZbString(path.ConstData(), size);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

class OutputFile {
public:
    OutputFile(const char* path, const char* mode) : file_(std::fopen(path, mode)) {}
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    std::FILE* Get() const { return file_; }
    // False when the buffered bytes could not be flushed to the file (a full disk, say).
    bool Close() {
        std::FILE* file = file_;
        file_ = nullptr;
        return file != nullptr && std::fclose(file) == 0;
    }

private:
    std::FILE* file_;
};

bool ReadExactly(int descriptor, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(descriptor, buffer + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

bool FileLibrary::IsFileExists(ZbString path, bool isDirectory) {
    if (path.IsEmpty() || HoldsNul(path))
        return false;
    struct stat info;
    if (::stat(path.ConstData(), &info) != 0)
        return false;
    const mode_t type = info.st_mode & S_IFMT;
    return isDirectory ? type == S_IFDIR : type == S_IFREG;
}

bool FileLibrary::IsDirectoryExists(ZbString path) {
    return IsFileExists(path, true);
}

ZbString FileLibrary::readFile(ZbString path) {
    ZbString contents;
    if (path.IsEmpty() || HoldsNul(path))
        return contents;
    // Opened without blocking, then judged on the open descriptor: a pipe or a device gives the
    // empty result at once instead of waiting for a writer or reading without end.
    int descriptor;
    do {
        descriptor = ::open(path.ConstData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return contents;
    FileDescriptor file(descriptor);
    struct stat info;
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return contents;
    const size_t size = static_cast<size_t>(info.st_size);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer || !ReadExactly(file.Get(), buffer.get(), size))
        return contents;
    contents = ZbString(buffer.get(), size);
    return contents;
}

bool FileLibrary::writeFile(const ZbString& contents, const ZbString& path, bool append) {
    if (path.IsEmpty() || HoldsNul(path))
        return false;
    OutputFile file(path.ConstData(), append ? "abe" : "wbe");
    if (file.Get() == nullptr)
        return false;
    const size_t written =
        contents.IsEmpty() ? 0 : std::fwrite(contents.ConstData(), 1, contents.Size(), file.Get());
    // The close flushes what stdio still holds; a failure there loses bytes, so it counts.
    const bool closed = file.Close();
    return written == contents.Size() && closed;
}

bool FileLibrary::CreateDirectory(ZbString path, bool recursive) {
    if (HoldsNul(path))
        return false;
    if (recursive)
        return RunUtility("/bin/mkdir", {"-p", "--", path.ConstData()});
    return RunUtility("/bin/mkdir", {"--", path.ConstData()});
}

bool FileLibrary::CopyFile(ZbString source, ZbString destination) {
    if (!IsFileExists(source, false) || HoldsNul(destination))
        return false;
    return RunUtility("/bin/cp", {"-f", "--", source.ConstData(), destination.ConstData()});
}

bool FileLibrary::CopyFolder(ZbString source, ZbString destination) {
    if (!IsDirectoryExists(source) || HoldsNul(destination))
        return false;
    destination = WithoutTrailingSeparators(destination);
    // A link at the destination would make the copy land in the link's target; removing the
    // link first makes the copy create a real folder in its place.
    struct stat info;
    if (::lstat(destination.ConstData(), &info) == 0 && S_ISLNK(info.st_mode))
        RemoveFolder(destination);
    // "SOURCE/." copies the folder's contents, so the destination is created where missing and
    // merged into where it exists, with modes, times and symbolic links kept.
    const ZbString sourceContents =
        PathLibrary::GetDirectoryWithFile(source, ZbString(".", 1), kPathSeparator);
    if (!RunUtility("/bin/cp", {"-a", "--", sourceContents.ConstData(), destination.ConstData()}))
        return false;
    RunUtility("/usr/bin/touch", {"--", destination.ConstData()});
    return true;
}

bool FileLibrary::RemoveFolder(const ZbString& path) {
    static const char* const denyList[] = {"/", ".", "/*", "*"};
    if (!IsDirectoryExists(WithoutTrailingSeparators(path)))
        return true;
    const ZbString collapsedPath =
        WithoutTrailingSeparators(PathLibrary::CollapsePath(path, kPathSeparator));
    if (collapsedPath.IsEmpty())
        return false;
    for (const char* denied : denyList) {
        if (collapsedPath.EqualsIgnoreCase(ZbString(denied, ZbString::maxLen)))
            return false;
    }
    return RunUtility("/bin/rm", {"-rf", "--", collapsedPath.ConstData()});
}

bool FileLibrary::RemoveFile(const ZbString& path) {
    if (path.IsEmpty() || HoldsNul(path))
        return false;
    return RunUtility("/bin/rm", {"-f", "--", path.ConstData()});
}

bool FileLibrary::RemoveEmptyDirectory(ZbString path) {
    if (!IsDirectoryExists(path))
        return true;
    return RunUtility("/bin/rmdir", {"--", path.ConstData()});
}

bool FileLibrary::CreateShortCut(const ZbString& target, const ZbString& linkPath) {
    if (target.IsEmpty() || linkPath.IsEmpty() || HoldsNul(linkPath))
        return false;
    if (!IsFileExists(target, false) && !IsFileExists(target, true))
        return false;
    // -T takes the link path as the entry to replace even when it is a link to a folder;
    // without it ln would put the new link inside that folder instead.
    return RunUtility("/bin/ln", {"-sfT", "--", target.ConstData(), linkPath.ConstData()});
}
