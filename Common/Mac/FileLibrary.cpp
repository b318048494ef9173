#include "Common/Mac/FileLibrary.h"

#include "Common/PathLibrary.h"
#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/RegularFile.h"
#include "Platform/Posix/RunUtility.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"
#include "Platform/Posix/WriteAll.h"

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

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

// The path as the system reads it where no name on the way is a link: "." and empty names
// dropped, each ".." taking away the name before it, no separator at the end. "/tmp/..", "/./"
// and "//" give "/"; "a/.." and "./" give "."; "/a/./../b" gives "/b" and "/tmp//../" gives "/"
// (PathLibrary::CollapsePath takes "." and empty names for names, and would give "/a/b" and
// "/tmp"). A ".." with no name before it is dropped at the root ("/../a" gives "/a") and stays
// in a relative path ("../a").
std::string NormalizedPath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> names;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (name == "..") {
            if (!names.empty() && names.back() != "..")
                names.pop_back();
            else if (!absolute)
                names.push_back(name);
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string normalized = absolute ? "/" : "";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            normalized += '/';
        normalized += names[i];
    }
    return normalized.empty() ? "." : normalized;
}

// Whether the path's last name (separators at the end aside) is "." or "..", which rm refuses.
bool EndsInDotName(const ZbString& path) {
    const ZbString withoutEnd = WithoutTrailingSeparators(path);
    const std::string_view text(withoutEnd.ConstData(), withoutEnd.Size());
    const std::string_view last = text.substr(text.rfind('/') + 1);
    return last == "." || last == "..";
}

// readFile holds what it reads twice (the bytes and the string made of them); the cap is only
// there so that the size arithmetic cannot overflow.
constexpr size_t kLongestReadFile = size_t(1) << 62;

} // namespace

bool FileLibrary::IsFileExists(ZbString path, bool isDirectory) {
    if (path.IsEmpty() || HoldsNul(path))
        return false;
    struct stat info;
    if (zb::posix::Sys().stat(path.ConstData(), &info) != 0)
        return false;
    const mode_t type = info.st_mode & S_IFMT;
    return isDirectory ? type == S_IFDIR : type == S_IFREG;
}

bool FileLibrary::IsDirectoryExists(ZbString path) {
    return IsFileExists(path, true);
}

ZbString FileLibrary::readFile(ZbString path) {
    if (path.IsEmpty() || HoldsNul(path))
        return ZbString();
    const std::optional<std::string> bytes =
        zb::posix::ReadRegularFile(path.ConstData(), kLongestReadFile);
    if (!bytes || bytes->empty())
        return ZbString();
    return ZbString(bytes->data(), bytes->size());
}

bool FileLibrary::writeFile(const ZbString& contents, const ZbString& path, bool append) {
    if (path.IsEmpty() || HoldsNul(path))
        return false;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    zb::posix::ScopedFd file(zb::posix::RetryAfterSignal(
        -1, [&] { return zb::posix::Sys().open(path.ConstData(), flags, 0666); }));
    if (!file.IsValid())
        return false;
    const bool written = zb::posix::WriteAll(file.Get(), contents.ConstData(), contents.Size());
    // A failed close may mean bytes that never reached the file, so it counts.
    return file.Close() && written;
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
    if (zb::posix::Sys().lstat(destination.ConstData(), &info) == 0 && S_ISLNK(info.st_mode))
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
    // The check looks at the path that rm is given, and that path names the folder the caller
    // named: "/tmp//../" is "/" to the system, never "/tmp".
    if (EndsInDotName(path))
        return false;
    const std::string normalized = NormalizedPath(std::string_view(path.ConstData(), path.Size()));
    const ZbString normalizedPath(normalized.data(), normalized.size());
    for (const char* denied : denyList) {
        if (normalizedPath.EqualsIgnoreCase(ZbString(denied, ZbString::maxLen)))
            return false;
    }
    return RunUtility("/bin/rm", {"-rf", "--", normalized.c_str()});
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
