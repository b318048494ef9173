// Support for the preferences store's tests: a fixture that points HOME, XDG_CONFIG_HOME and
// XDG_CONFIG_DIRS into a fresh folder of its own, paths of a key's file in every place, and
// Python's plistlib as an independent reader and writer of property lists.
#pragma once

#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/RegistryHelper.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace registry_test {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty string, just as an empty file does, so a caller that
// must tell the two apart has to check for existence itself. Binary mode keeps the bytes of a
// property list as they are.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are made first, and what the file held before is replaced. The temporary
// stream closes at the end of its statement, so the bytes can be read back as soon as this
// returns.
inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A one-value key file in the store's format, `text` as the value.
inline std::string ListWith(const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Name</key>\n\t<string>" +
           text + "</string>\n</dict>\n</plist>\n";
}

// Overwrites the file's bytes where it is (same inode), as an editor or another library may.
inline bool WriteInPlace(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

// A new file renamed over the old one, as the store's own changes are made.
inline bool Replace(const fs::path& path, const std::string& bytes) {
    const fs::path incoming = path.string() + ".incoming";
    WriteFile(incoming, bytes);
    return ::rename(incoming.c_str(), path.c_str()) == 0;
}

// Runs `python3 -c script args...`; the exit status and what it printed.
inline std::pair<int, std::string> RunPython(const std::string& script,
                                             const std::vector<std::string>& args) {
    std::vector<std::string> words = {"python3", "-c", script};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of `words`, which must therefore stay unchanged until
    // the process has been spawned. The null added at the end marks the end of the list for
    // posix_spawnp.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {-1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes into the pipe; what the script writes to standard error still
    // appears with the test's own output.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid;
    const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    // End of file comes only when no write end is left open, hence the close of the parent's copy
    // above. Reading before waitpid matters too: a script that prints more than the pipe holds
    // would otherwise block while the parent waits for it to exit.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            output.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    // posix_spawnp returns its error instead of setting errno. There is no child to wait for in
    // that case.
    if (spawned != 0)
        return {-1, output};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A script ended by a signal gives -1, the same status as one that could not be started.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A script for RunPython that prints the file (its argument)'s root dictionary as sorted
// "name=repr(value)" lines.
inline const char* const kDumpScript = R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    root = plistlib.load(f)
for name in sorted(root):
    print(name + '=' + repr(root[name]))
)";

class RegistryTest : public testing::Test {
protected:
    // Members are initialised in the order of their declaration, so `unique_` takes the serial
    // number before `folder_` reads it. The first fixture of process 123 gets "123-0" and the
    // folder name "registry-1".
    RegistryTest()
        : unique_(std::to_string(::getpid()) + "-" + std::to_string(serial_++)),
          folder_("registry-" + std::to_string(serial_)), root_(folder_.path()) {}

    void SetUp() override {
        fs::create_directories(root_ / "home");
        environment_.Set("HOME", (root_ / "home").string());
        environment_.Set("XDG_CONFIG_HOME", UserFolder().string());
        environment_.Set("XDG_CONFIG_DIRS", LocalFolder().string());
        // Keys are unique to the run: the scratch place is /tmp itself.
        key_ = "ZbTest " + unique_ + "/" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // The scratch file lies outside the fixture's folder and needs a removal of its own. The
    // overload with an error code does not throw, and a file that was not there is no error.
    void TearDown() override {
        std::error_code ignored;
        fs::remove(ScratchFile(), ignored);
    }

    fs::path UserFolder() const { return root_ / "user"; }
    fs::path LocalFolder() const { return root_ / "local"; }
    std::string FileName() const { return FileNameOf(key_); }
    static std::string FileNameOf(const std::string& key) {
        PreferenceNames::KeyFile file(key.c_str());
        return file.fileName;
    }
    fs::path UserFile() const { return UserFolder() / FileName(); }
    fs::path LocalFile() const { return LocalFolder() / FileName(); }
    fs::path NetworkFile() const { return LocalFolder() / "Network" / FileName(); }
    fs::path ScratchFile() const { return fs::path("/tmp") / FileName(); }

    ZbString Key() const { return Z(key_); }
    static ZbString Z(const std::string& text) { return ZbString(text.data(), text.size()); }
    static std::string S(const ZbString& text) {
        return std::string(text.ConstData(), text.Size());
    }

private:
    // One counter serves all fixtures of the process, and the process id in `unique_` separates
    // test programs running side by side.
    static inline std::atomic<int> serial_{0};
    const std::string unique_;
    zb::test::ScratchFolder folder_;
    zb::test::ScopedEnvironment environment_;

protected:
    const fs::path root_;
    std::string key_;
};

} // namespace registry_test
