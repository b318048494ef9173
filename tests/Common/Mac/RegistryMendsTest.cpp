// The store's file safety: replacement that a crash cannot tear, links that are never
// followed, and changes of many processes that are never lost.
#include "RegistryTestSupport.h"

#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceFolderLock.h"
#include "CoreFoundation/CFURLAccessInternal.h"
#include "Support/ChildProcess.h"
#include "Support/OtherUser.h"

#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace registry_test;
using RegistryMendsTest = RegistryTest;

// Whether the bytes parse as a property list whose root is a dictionary.
bool ParsesAsDictionary(const std::string& bytes) {
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    CFPropertyListRef list =
        CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    const bool dictionary = CFGetTypeID(list) == CFDictionaryGetTypeID();
    if (list != nullptr)
        CFRelease(list);
    CFRelease(data);
    return dictionary;
}

// A child killed at a random moment of a loop of rewrites leaves the old file or the new one.
TEST_F(RegistryMendsTest, AKillInTheMiddleOfWritesNeverLeavesATornFile) {
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("seed"), Z("0")));
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each write makes the file larger, so a torn write would cut real content.
            const std::string filler(4096, 'x');
            for (int i = 0;; ++i)
                RegistryHelper::SetRegistryKey(Key(), Z("n" + std::to_string(round * 100000 + i)),
                                               Z(filler));
        }
        ::usleep(static_cast<useconds_t>(5000 + random() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string contents = ReadFile(UserFile());
        ASSERT_TRUE(ParsesAsDictionary(contents))
            << "round " << round << ", " << contents.size() << " bytes";
        EXPECT_EQ("0", S(RegistryHelper::GetRegistryKey(Key(), Z("seed"))));
    }
    auto [status, output] =
        RunPython("import plistlib, sys\nprint(len(plistlib.load(open(sys.argv[1], 'rb'))) > 0)",
                  {UserFile().string()});
    EXPECT_EQ(0, status);
    EXPECT_EQ("True\n", output);
}

TEST_F(RegistryMendsTest, APlantedLinkIsReplacedAndItsTargetStaysUntouched) {
    const fs::path target = root_ / "precious";
    WriteFile(target, "precious contents");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    fs::create_directories(UserFolder());
    fs::create_symlink(target, UserFile());
    struct stat before;
    ASSERT_EQ(0, ::stat(target.c_str(), &before));
    if (::geteuid() == 0) { // as root, a followed chown would give the target away
        ASSERT_EQ(0, ::chown(UserFolder().c_str(), 65534, 65534));
    }

    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("n"), Z("v")));
    EXPECT_EQ("precious contents", ReadFile(target));
    struct stat after;
    ASSERT_EQ(0, ::stat(target.c_str(), &after));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
    EXPECT_FALSE(fs::is_symlink(UserFile()));
    EXPECT_EQ("v", S(RegistryHelper::GetRegistryKey(Key(), Z("n"))));
}

// A key's file over the size limit reads as absent, so the search goes on to the next place.
TEST_F(RegistryMendsTest, AFileOverTheSizeLimitReadsAsAbsent) {
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(key_.c_str(), "n", "local", kLocalDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("n"), Z("user")));
    const size_t size = ReadFile(UserFile()).size();
    ASSERT_LT(size, zb::cf::kMaximumResourceSize);
    // White space after the root element keeps the file a valid property list.
    std::ofstream(UserFile(), std::ios::binary | std::ios::app)
        << std::string(zb::cf::kMaximumResourceSize - size, '\n');
    EXPECT_EQ("user", S(RegistryHelper::GetRegistryKey(Key(), Z("n"))));
    std::ofstream(UserFile(), std::ios::binary | std::ios::app) << "\n";
    EXPECT_EQ("local", S(RegistryHelper::GetRegistryKey(Key(), Z("n"))));
}

// FixPermissions after a change: a plain file takes its folder's mode (and owner, as root);
// a symbolic or hard link planted at the path leaves the file it names untouched.
TEST_F(RegistryMendsTest, FixPermissionsChangesOnlyAPlainFileOfOneName) {
    enum class Planted { None, SymbolicLink, HardLink };
    const struct Case {
        const char* what;
        Planted planted;
    } cases[] = {{"plain file", Planted::None},
                 {"symbolic link", Planted::SymbolicLink},
                 {"hard link", Planted::HardLink}};
    const bool asRoot = ::geteuid() == 0;
    for (const Case& c : cases) {
        const fs::path folder = root_ / (std::string("fix ") + c.what);
        const fs::path file = folder / FileName();
        const fs::path target = root_ / (std::string("target ") + c.what);
        fs::create_directories(folder);
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0700));
        if (asRoot) {
            ASSERT_EQ(0, ::chown(folder.c_str(), 65534, 65534));
        }
        WriteFile(target, "system file");
        ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
        if (c.planted == Planted::None)
            fs::copy_file(target, file);
        else if (c.planted == Planted::SymbolicLink)
            fs::create_symlink(target, file);
        else
            fs::create_hard_link(target, file);
        ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
        struct stat before;
        ASSERT_EQ(0, ::stat(target.c_str(), &before));

        const std::string path = file.string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
            static_cast<CFIndex>(path.size()), false);
        ASSERT_NE(nullptr, url);
        PreferenceFiles::FixPermissions(url);
        CFRelease(url);

        struct stat after;
        ASSERT_EQ(0, ::stat(target.c_str(), &after));
        EXPECT_EQ(before.st_mode, after.st_mode) << c.what;
        EXPECT_EQ(before.st_uid, after.st_uid) << c.what;
        if (c.planted == Planted::None) {
            struct stat fixed;
            ASSERT_EQ(0, ::stat(file.c_str(), &fixed));
            EXPECT_EQ(0600u, fixed.st_mode & 07777); // a data file never gets execute bits
            EXPECT_EQ(asRoot ? 65534u : ::geteuid(), fixed.st_uid);
        }
    }
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever lies at the folder's lock name is used only when nobody else can hold it against the
// writer, redirect it or share it; anything else fails the change, writing nothing, where it
// once went ahead unlocked and lost the changes of other processes. So does a lock that cannot
// be made or opened at all. Only root can act as another user; those rows are skipped otherwise.
TEST_F(RegistryMendsTest, AChangeWhoseLockCannotBeTrustedFailsAndWritesNothing) {
    using zb::test::OtherUser;
    const bool otherUsers = zb::test::CanActAsOtherUsers();
    const OtherUser other = otherUsers ? zb::test::PickOtherUser(0) : OtherUser{};
    enum class Writer { Caller, OtherUser };
    using Plant = std::function<void(const fs::path& lock, const fs::path& elsewhere)>;
    const Plant removeLock = [](const fs::path& lock, const fs::path&) { fs::remove(lock); };
    const Plant keepLock = [](const fs::path&, const fs::path&) {};
    const auto plantFile = [](mode_t mode, uid_t owner) -> Plant {
        return [=](const fs::path& lock, const fs::path&) {
            fs::remove(lock);
            WriteFile(lock, "");
            ASSERT_EQ(0, ::chmod(lock.c_str(), mode));
            ASSERT_EQ(0, ::chown(lock.c_str(), owner, owner));
        };
    };
    const struct Case {
        const char* what;
        mode_t folderMode;
        Writer writer;
        bool needsOtherUsers;
        Plant plant;
        const char* why; // part of PreferenceFolderLock::Why(), for the caller's rows
        bool changes;
    } cases[] = {
        {"the caller's own lock file", 0755, Writer::Caller, false, keepLock, "", true},
        {"no lock file yet", 0755, Writer::Caller, false, removeLock, "", true},
        {"a folder", 0755, Writer::Caller, false,
         [](const fs::path& lock, const fs::path&) {
             fs::remove(lock);
             fs::create_directory(lock);
         },
         "is a folder", false},
        {"a FIFO", 0755, Writer::Caller, false,
         [](const fs::path& lock, const fs::path&) {
             fs::remove(lock);
             ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0600));
         },
         "is a FIFO, not a plain file", false},
        {"a symbolic link to a sound lock file", 0755, Writer::Caller, false,
         [](const fs::path& lock, const fs::path& elsewhere) {
             WriteFile(elsewhere, "");
             ASSERT_EQ(0, ::chmod(elsewhere.c_str(), 0600));
             fs::remove(lock);
             fs::create_symlink(elsewhere, lock);
         },
         "is a symbolic link", false},
        {"a dangling symbolic link", 0755, Writer::Caller, false,
         [](const fs::path& lock, const fs::path& elsewhere) {
             fs::remove(lock);
             fs::create_symlink(elsewhere, lock);
         },
         "is a symbolic link", false},
        {"a file open to others", 0755, Writer::Caller, false, plantFile(0666, ::geteuid()),
         "is open to group or others (mode 0666)", false},
        {"a hard link", 0755, Writer::Caller, false,
         [](const fs::path& lock, const fs::path& elsewhere) {
             fs::create_hard_link(lock, elsewhere);
         },
         "has 2 names", false},
        // Root may open any file: only the ownership rule keeps it from another user's.
        {"another user's file in a sticky shared folder", 01777, Writer::Caller, true,
         plantFile(0600, other.uid), "belongs to user", false},
        // The other user may replace the folder's files but not open the owner's lock file.
        {"a shared folder whose lock the caller may not open", 0777, Writer::OtherUser, true,
         keepLock, "", false},
        {"a folder where the caller can make no lock", 0755, Writer::OtherUser, true, removeLock,
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUsers && !otherUsers)
            continue;
        const fs::path folder = root_ / c.what;
        const fs::path elsewhere = root_ / (std::string(c.what) + " elsewhere");
        fs::create_directories(folder);
        ASSERT_EQ(0, ::chmod(folder.c_str(), c.folderMode));
        ASSERT_TRUE(
            RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "n", "before", folder.c_str()));
        const fs::path lock = PreferenceFolderLock(folder.c_str()).Path();
        ASSERT_TRUE(fs::is_regular_file(lock));
        c.plant(lock, elsewhere);
        const std::string before = ReadFile(folder / FileName());
        const std::vector<std::string> entries = Entries(folder);
        const bool elsewhereExisted = fs::exists(fs::symlink_status(elsewhere));
        const auto change = [&] {
            return RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "n", "after", folder.c_str());
        };
        bool changed;
        if (c.writer == Writer::Caller) {
            changed = change();
            const std::string why = PreferenceFolderLock(folder.c_str()).Why();
            EXPECT_NE(std::string::npos, why.find(c.why)) << why;
        } else {
            const int status = zb::test::RunInChild(&other, [&] { return change() ? 1 : 0; });
            ASSERT_TRUE(status == 0 || status == 1) << status;
            changed = status == 1;
        }
        EXPECT_EQ(c.changes, changed);
        if (c.changes)
            continue;
        EXPECT_EQ(before, ReadFile(folder / FileName()));
        EXPECT_EQ(entries, Entries(folder));
        EXPECT_EQ(elsewhereExisted, fs::exists(fs::symlink_status(elsewhere)))
            << "nothing is made through a link";
    }
}

// A writer stopped while it holds the folder's lock (SIGSTOP, a debugger) makes the others fail
// once the wait limit has passed, writing nothing, where they once waited for ever; reads never
// wait for it; once it goes on and lets go, changes succeed again.
TEST_F(RegistryMendsTest, AStoppedHolderMakesOtherWritersFailRatherThanFreeze) {
    using zb::test::ChildProcess;
    const fs::path folder = root_ / "stopped";
    fs::create_directories(folder);
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "n", "before", folder.c_str()));
    const std::string before = ReadFile(folder / FileName());
    ChildProcess holder([&](const ChildProcess::Link& link) {
        PreferenceFolderLock lock(folder.c_str());
        if (!lock.IsHeld())
            return 1;
        link.Signal();
        ::raise(SIGSTOP);
        link.AwaitRelease();
        return 0;
    });
    ASSERT_TRUE(holder.AwaitSignal());
    int status = 0;
    ASSERT_EQ(holder.Pid(), ::waitpid(holder.Pid(), &status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status));

    // Only to keep a frozen writer from hanging the suite: nothing here is timed.
    const auto outerTimeout = PreferenceFolderLock::kWaitLimit + std::chrono::seconds(60);
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int writer = 0; writer < 3; ++writer)
        writers.push_back(std::make_unique<ChildProcess>([&, writer](const ChildProcess::Link&) {
            const std::string name = "w" + std::to_string(writer);
            return RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), name.c_str(), "v",
                                                        folder.c_str())
                       ? 1
                       : 0;
        }));
    EXPECT_EQ("before", S(RegistryHelper::GetRegistryKeyAtPath(Key(), Z("n"), Z(folder.string()))));
    for (const auto& writer : writers)
        EXPECT_EQ(0, writer->WaitFor(outerTimeout)) << "returns, and false";
    EXPECT_EQ(before, ReadFile(folder / FileName()));

    holder.Kill(SIGCONT);
    holder.Release();
    EXPECT_EQ(0, holder.Wait());
    for (int writer = 0; writer < 3; ++writer) {
        const std::string name = "w" + std::to_string(writer);
        EXPECT_TRUE(
            RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), name.c_str(), "v", folder.c_str()));
    }
    EXPECT_EQ(4u, RegistryHelper::EnumRegistryKeysAtPath(Key(), Z(folder.string())).size());
}

// A writer killed between creating its replacement file and renaming it leaves the file behind;
// the next change of the same key removes such leftovers of its own once they are old enough
// that no live writer can own them, and nothing else.
TEST_F(RegistryMendsTest, TheNextChangeSweepsOnlyTheCallersOldLeftoversOfTheSameFile) {
    const fs::path folder = root_ / "swept";
    fs::create_directories(folder);
    const auto age =
        std::chrono::duration_cast<std::chrono::seconds>(zb::cf::kAbandonedReplacementAge);
    const std::string own = "." + FileName() + ".";
    const struct Case {
        const char* what;
        std::string name;
        std::chrono::seconds old;
        bool symbolicLink;
        bool anotherUsers;
        bool removed;
    } cases[] = {
        {"an old leftover", own + "Ab3dE9", age + std::chrono::minutes(1), false, false, true},
        {"a young one", own + "Yy7uI0", age - std::chrono::minutes(5), false, false, false},
        {"another key's", "." + FileNameOf(key_ + "-other") + ".Ab3dE9",
         age + std::chrono::minutes(1), false, false, false},
        {"a longer name", own + "Ab3dE9.bak", age + std::chrono::minutes(1), false, false, false},
        {"a link", own + "L1nk00", age + std::chrono::minutes(1), true, false, false},
        {"another user's", own + "Us3r00", age + std::chrono::minutes(1), false, true, false},
    };
    const bool asRoot = ::geteuid() == 0;
    for (const Case& c : cases) {
        const fs::path path = folder / c.name;
        if (c.symbolicLink)
            fs::create_symlink(root_ / "elsewhere", path);
        else
            WriteFile(path, "left behind");
        if (c.anotherUsers && asRoot) {
            ASSERT_EQ(0, ::lchown(path.c_str(), 65534, 65534));
        }
        const time_t when = ::time(nullptr) - c.old.count();
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << c.what;
    }

    ASSERT_TRUE(RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "n", "v", folder.c_str()));
    for (const Case& c : cases) {
        if (c.anotherUsers && !asRoot)
            continue; // giving a file away needs root
        EXPECT_EQ(!c.removed, fs::exists(fs::symlink_status(folder / c.name))) << c.what;
    }
    EXPECT_EQ("v", S(RegistryHelper::GetRegistryKeyAtPath(Key(), Z("n"), Z(folder.string()))));
}

// A folder under `base` whose path is exactly `length` bytes long, in names of at most 200 bytes.
fs::path FolderOfPathLength(const fs::path& base, size_t length) {
    fs::path folder = base;
    for (size_t size = base.string().size(); size < length;) {
        size_t name = std::min<size_t>(200, length - size - 1);
        if (length - size - 1 - name == 1) // a last name of 0 bytes cannot be
            --name;
        folder /= std::string(name, 'd');
        size += 1 + name;
    }
    fs::create_directories(folder);
    return folder;
}

// A change in a folder of any path length the system accepts waits for the folder's lock and
// leaves a plain file of the folder's mode; longer than 1,023 bytes it once went unlocked.
TEST_F(RegistryMendsTest, ChangesInFoldersWithLongPathsHoldTheLockAndFixPermissions) {
    // The longest: the hidden temporary file beside the key's file ("/.<name>.XXXXXX") still
    // fits in PATH_MAX.
    const size_t nearPathMax = PATH_MAX - 1 - (FileName().size() + 9);
    for (const size_t length : {size_t(1500), nearPathMax}) {
        SCOPED_TRACE(length);
        const fs::path folder = FolderOfPathLength(root_ / std::to_string(length), length);
        ASSERT_EQ(length, folder.string().size());
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0700));
        const fs::path file = folder / FileName();
        // Another process holds the lock (a descriptor of this one would be inherited by the
        // writer, and with it the lock).
        using zb::test::ChildProcess;
        ChildProcess holder([&](const ChildProcess::Link& link) {
            PreferenceFolderLock lock(folder.c_str());
            if (!lock.IsHeld())
                return 1;
            link.Signal();
            link.AwaitRelease();
            return 0;
        });
        ASSERT_TRUE(holder.AwaitSignal());
        ChildProcess writer([&](const ChildProcess::Link&) {
            return RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "n", "v", folder.c_str()) ? 0
                                                                                                : 1;
        });
        ASSERT_TRUE(writer.Started());
        ::usleep(300 * 1000); // an unlocked change is written long before
        EXPECT_FALSE(fs::exists(file));
        holder.Release();
        EXPECT_EQ(0, holder.Wait());
        EXPECT_EQ(0, writer.Wait());
        EXPECT_EQ("v", S(RegistryHelper::GetRegistryKeyAtPath(Key(), Z("n"), Z(folder.string()))));

        ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(file.c_str()),
            static_cast<CFIndex>(file.string().size()), false);
        ASSERT_NE(nullptr, url);
        PreferenceFiles::FixPermissions(url);
        CFRelease(url);
        struct stat status;
        ASSERT_EQ(0, ::stat(file.c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 07777);
    }
    // Where the lock file's path is too long for the system, the change is refused.
    const fs::path tooLong = FolderOfPathLength(root_ / "tooLong", PATH_MAX - 10);
    PreferenceFolderLock lock(tooLong.c_str());
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "n", "v", tooLong.c_str()));
}

// Eight processes each set 200 names of one key at once; every change survives.
TEST_F(RegistryMendsTest, ConcurrentWritersLoseNoUpdate) {
    constexpr int kWriters = 8;
    constexpr int kNamesPerWriter = 200;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool allWritten = true;
            for (int i = 0; i < kNamesPerWriter; ++i) {
                const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
                allWritten &= RegistryHelper::SetRegistryKey(Key(), Z(name), Z(name + "!"));
            }
            ::_exit(allWritten ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::set<ZbString> names = RegistryHelper::EnumRegistryKeys(Key());
    EXPECT_EQ(static_cast<size_t>(kWriters * kNamesPerWriter), names.size());
    EXPECT_EQ("w7_199!", S(RegistryHelper::GetRegistryKey(Key(), Z("w7_199"))));
    // The folder's lock file is the caller's alone.
    int lockFiles = 0;
    for (const auto& entry : fs::directory_iterator(UserFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) {
            ++lockFiles;
            struct stat lock;
            ASSERT_EQ(0, ::lstat(entry.path().c_str(), &lock));
            EXPECT_TRUE(S_ISREG(lock.st_mode));
            EXPECT_EQ(0600u, lock.st_mode & 07777);
        }
    }
    EXPECT_EQ(1, lockFiles);
}

} // namespace
