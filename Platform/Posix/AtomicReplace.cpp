#include "Platform/Posix/AtomicReplace.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/FolderOwnership.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"
#include "Platform/Posix/WriteAll.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zb::posix {
namespace {

// The whole name stays within NAME_MAX: ".", 200 bytes of the name, ".", six characters.
constexpr size_t kReplacementNameLimit = 200;
constexpr size_t kReplacementUniqueLength = 6;
constexpr char kUniqueCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// As many names as tried before the folder counts as full of replacements (EEXIST).
constexpr int kReplacementNameTries = 100;

std::string ReplacementStem(const std::string& name) {
    return "." + name.substr(0, kReplacementNameLimit) + ".";
}

bool IsUniqueCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Each name's characters come from the kernel's random source, as mkstemp's do: a name that
// another user of a shared folder could predict would let that user take every name first and
// so refuse our replacements. Should that source fail, a generator seeded again in each process
// takes over (a child made by fork starts with its parent's generator, and two processes that
// drew the same names would collide at every replacement).
std::string UniqueSuffix() {
    std::string suffix(kReplacementUniqueLength, '\0');
    unsigned char random[kReplacementUniqueLength];
    if (RetryAfterSignal(ssize_t{-1}, [&] { return ::getrandom(random, sizeof random, 0); }) ==
        static_cast<ssize_t>(sizeof random)) {
        for (size_t i = 0; i < suffix.size(); ++i)
            suffix[i] = kUniqueCharacters[random[i] % (sizeof kUniqueCharacters - 1)];
        return suffix;
    }
    thread_local std::minstd_rand generator;
    thread_local pid_t seededFor = 0;
    const pid_t process = ::getpid();
    if (seededFor != process) {
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        generator.seed(static_cast<std::minstd_rand::result_type>(
            now ^ (static_cast<std::uint64_t>(process) << 20)));
        seededFor = process;
    }
    std::uniform_int_distribution<size_t> pick(0, sizeof kUniqueCharacters - 2);
    for (char& c : suffix)
        c = kUniqueCharacters[pick(generator)];
    return suffix;
}

// Whether the folder entry is named as a replacement of the file whose stem is `stem`.
bool IsReplacementOf(std::string_view entry, std::string_view stem) {
    if (entry.size() != stem.size() + kReplacementUniqueLength ||
        entry.substr(0, stem.size()) != stem)
        return false;
    for (size_t i = stem.size(); i < entry.size(); ++i)
        if (!IsUniqueCharacter(entry[i]))
            return false;
    return true;
}

class FolderListing {
public:
    explicit FolderListing(int fd) : folder_(Sys().fdopendir(fd)) {}
    ~FolderListing() {
        if (folder_ != nullptr)
            Sys().closedir(folder_);
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    DIR* Get() const { return folder_; }

private:
    DIR* folder_;
};

// A writer killed between creating its replacement and the rename leaves the replacement
// behind, and nothing else would ever remove it.
void RemoveAbandonedReplacements(const std::string& folder, const std::string& name,
                                 std::chrono::seconds age) {
    if (name.size() >= kReplacementNameLimit)
        return;
    ScopedFd folderFd(RetryAfterSignal(
        -1, [&] { return Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
    if (!folderFd.IsValid())
        return;
    FolderListing listing(folderFd.Get());
    if (listing.Get() == nullptr)
        return;
    const int fd = folderFd.Release(); // the listing owns it now
    const std::string stem = ReplacementStem(name);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = Sys().readdir(listing.Get())) {
        if (!IsReplacementOf(entry->d_name, stem))
            continue;
        struct stat status;
        if (Sys().fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == Sys().geteuid() &&
            status.st_mtim.tv_sec <= now - age.count())
            Sys().unlinkat(fd, entry->d_name, 0);
    }
}

ScopedFd CreateReplacement(const std::string& folder, const std::string& name,
                           std::string& replacementPath) {
    const std::string stem = folder + "/" + ReplacementStem(name);
    for (int tries = 0; tries < kReplacementNameTries; ++tries) {
        replacementPath = stem + UniqueSuffix();
        ScopedFd file(RetryAfterSignal(-1, [&] {
            return Sys().open(replacementPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }));
        if (file.IsValid() || errno != EEXIST)
            return file;
    }
    return ScopedFd();
}

bool Flush(int fd) {
    return RetryAfterSignal(-1, [&] { return Sys().fsync(fd); }) == 0;
}

} // namespace

bool ReplaceFile(const std::string& folder, const std::string& name, const void* bytes, size_t size,
                 const ReplaceRules& rules) {
    FileReplacement replacement(folder, name, rules);
    return replacement.IsReady() && replacement.Commit(bytes, size);
}

FileReplacement::FileReplacement(std::string folder, std::string name, const ReplaceRules& rules)
    : folder_(std::move(folder)), name_(std::move(name)), rules_(rules) {
    RemoveAbandonedReplacements(folder_, name_, rules_.abandonedAge);
    file_ = CreateReplacement(folder_, name_, replacementPath_);
}

FileReplacement::~FileReplacement() {
    if (file_.IsValid())
        Abandon();
}

bool FileReplacement::Abandon() {
    const int error = errno;
    file_.Close();
    Sys().unlink(replacementPath_.c_str());
    errno = error;
    return false;
}

bool FileReplacement::Commit(const void* bytes, size_t size) {
    if (!file_.IsValid()) {
        errno = EBADF;
        return false;
    }
    if (!WriteAll(file_.Get(), bytes, size))
        return Abandon();
    if (rules_.flush && !Flush(file_.Get()))
        return Abandon();
    TakeFolderOwnerAndMode(file_.Get(), folder_);
    if (!file_.Close())
        return Abandon();
    if (Sys().rename(replacementPath_.c_str(), (folder_ + "/" + name_).c_str()) != 0)
        return Abandon();
    if (rules_.flush) {
        // Makes the rename itself durable; the file is already complete either way.
        const ScopedFd folderFd(RetryAfterSignal(-1, [&] {
            return Sys().open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        }));
        if (folderFd.IsValid())
            Flush(folderFd.Get());
    }
    return true;
}

} // namespace zb::posix
