// zbprefs export, import and lint: a key's whole file.
#include "Command.h"
#include "KeyTarget.h"
#include "Lint.h"
#include "PlaceState.h"

#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/PreferencesCache.h"
#include "Platform/Posix/SystemCalls.h"

#include "CoreFoundation/CFPropertyListFormats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace zbprefs {
namespace {

namespace fs = std::filesystem;
using PreferencePlaces::Place;
using PreferencesCache::FileRead;
using PreferencesCache::FileState;

// Both ways to fail have printed a usage message by the time this returns false, so the callers
// just return kUsage.
bool KeyAndTarget(const Invocation& invocation, KeyName& key, Target& target) {
    if (key.IsEmpty()) {
        UsageError(invocation, "the key " + Quoted(key.given) + " names no file");
        return false;
    }
    return TargetOf(invocation, target);
}

// ---- lint -----------------------------------------------------------------------------------

// Every problem of one file, printed as "PATH[:LINE:COLUMN| byte OFFSET]: problem" (or
// "PATH: ok"), up to kLintProblemLimit and a line that counts the rest; true when it has none.
// The read is the store's own, so a file in /tmp is judged by the scratch rule.
bool LintFile(const Place& place, const std::string& path) {
    const FileRead read = PreferenceFiles::ReadFile(place.folderURL.Get(), place.fileName.Get());
    auto report = [&](const std::string& problem) {
        WriteOut(path + ": " + problem + "\n");
        return false;
    };
    switch (read.state) {
    case FileState::NoFolder:
    case FileState::Missing:
        return report("does not exist");
    case FileState::Refused:
        if (IsUntrusted(place, read))
            return report("the store ignores this file: " + StateNote(place, read));
        return report(StateNote(place, read));
    case FileState::Unreadable:
        return report("cannot be read");
    default:
        break;
    }
    std::string bytes;
    if (!ReadInput(path, bytes)) // it says why on standard error
        return false;
    std::vector<Problem> problems;
    struct stat status;
    if (zb::posix::Sys().stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWOTH) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        problems.push_back({Position(), std::string("others may write this file (mode ") + mode +
                                            "): anyone could change these preferences"});
    }
    for (Problem& problem : ContentProblems(bytes))
        problems.push_back(std::move(problem));
    if (problems.empty()) {
        WriteOut(path + ": ok\n");
        return true;
    }
    std::string out;
    for (size_t i = 0; i < problems.size() && i < kLintProblemLimit; ++i)
        out += Located(path, problems[i].at) + ": " + LintText(problems[i]) + "\n";
    if (problems.size() > kLintProblemLimit) {
        const size_t more = problems.size() - kLintProblemLimit;
        out += path + ": " + std::to_string(more) +
               (more == 1 ? " more problem" : " more problems") + " (lint reports the first " +
               std::to_string(kLintProblemLimit) + " of a file)\n";
    }
    WriteOut(out);
    return false;
}

// A file named on the command line, as a place of its own folder.
int LintPath(const std::string& argument) {
    std::error_code ignored;
    // Normalising works on the text alone and resolves no links: "/tmp/a/../x.plist" becomes
    // "/tmp/x.plist", whose parent then compares equal to "/tmp" below. The error code overload
    // keeps a failure from throwing.
    const fs::path path = fs::absolute(argument, ignored).lexically_normal();
    AutoRelease<CFStringRef> folder(MakeString(path.parent_path().string()));
    Place place;
    place.name = path.parent_path() == "/tmp" ? "scratch" : "file";
    place.fileName = MakeString(path.filename().string());
    // The folder is null when its path is not valid UTF-8; the place then goes to LintFile without
    // a URL.
    if (folder)
        place.folderURL = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, folder.Get(),
                                                        kCFURLPOSIXPathStyle, true);
    return LintFile(place, path.string()) ? kSuccess : kFailure;
}

int LintKey(const Invocation& invocation, const KeyName& key) {
    bool any = false;
    bool clean = true;
    for (const Place& place : PreferencePlaces::SearchOrder(key.fileName.Get())) {
        const std::string path =
            PreferencePlaces::FilePath(place.folderURL.Get(), place.fileName.Get());
        struct stat status;
        if (path.empty() || zb::posix::Sys().lstat(path.c_str(), &status) != 0)
            continue;
        any = true;
        clean = LintFile(place, path) && clean;
    }
    if (!any)
        return NotFound(invocation, "no file of key " + Quoted(key.given) + " in any place");
    return clean ? kSuccess : kFailure;
}

// Succeeds when there are no key files, since clean starts out true.
int LintEveryKey() {
    bool clean = true;
    for (const FoundKeyFile& found : FindKeyFiles()) {
        const KeyName key(found.key);
        const std::vector<Place> places = PreferencePlaces::SearchOrder(key.fileName.Get());
        // Holds only while the place numbers from FindKeyFiles follow the order in which
        // SearchOrder lists the places for the same key.
        const Place& place = places[found.place];
        clean = LintFile(place,
                         PreferencePlaces::FilePath(place.folderURL.Get(), place.fileName.Get())) &&
                clean;
    }
    return clean ? kSuccess : kFailure;
}

// ---- import ---------------------------------------------------------------------------------

// Replaces every entry of the file's root with the imported list's.
PreferenceFiles::Edit ReplaceWith(CFDictionaryRef imported) {
    return [imported](CFMutableDictionaryRef root) {
        CFDictionaryRemoveAllValues(root);
        // The callback is a plain C function pointer, so the lambda can capture nothing; root
        // travels to it as the context argument.
        CFDictionaryApplyFunction(
            imported,
            [](const void* name, const void* value, void* changed) {
                CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(changed), name, value);
            },
            root);
        // A dictionary's names are unique and root was emptied first, so equal counts mean that
        // each imported entry went in.
        return CFDictionaryGetCount(root) == CFDictionaryGetCount(imported);
    };
}

} // namespace

int Export(const Invocation& invocation) {
    if (invocation.words.size() != 1)
        return UsageError(invocation, "needs KEY");
    KeyName key(invocation.words[0]);
    Target target;
    if (!KeyAndTarget(invocation, key, target))
        return kUsage;
    if (!target.folderURL)
        return NotFound(invocation,
                        "no file of key " + Quoted(key.given) + " (" + target.Name() +
                            "): the folder does not exist",
                        &target);
    const std::string path = PreferencePlaces::FilePath(target.folderURL.Get(), key.fileName.Get());
    Place place; // names the place for the scratch rule's note
    place.name = target.kind == Target::Folder && target.folder == "/tmp" ? "scratch" : "folder";
    const FileRead read = PreferenceFiles::ReadFile(target.folderURL.Get(), key.fileName.Get());
    if (read.state == FileState::Missing)
        return NotFound(invocation,
                        "no file of key " + Quoted(key.given) + ": " + Quoted(path) +
                            " does not exist",
                        &target);
    if (read.state != FileState::Read)
        return Fail(kFailure, Quoted(path) + " reads as absent: " + StateNote(place, read));
    zb::cf::WriteFailure failure = zb::cf::WriteFailure::None;
    AutoRelease<CFDataRef> xml(
        zb::cf::CreatePropertyListData(read.root.Get(), zb::cf::PropertyListFormat::XML, &failure));
    if (!xml)
        return Fail(kFailure, "cannot write " + Quoted(path) + " as XML" +
                                  (failure == zb::cf::WriteFailure::TextNotCarried
                                       ? ": it holds a text that XML cannot carry (see zbprefs "
                                         "lint)"
                                       : ""));
    return WriteOut(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(xml.Get())),
                                static_cast<size_t>(CFDataGetLength(xml.Get()))))
               ? kSuccess
               : kFailure;
}

int Import(const Invocation& invocation) {
    if (invocation.words.size() != 2)
        return UsageError(invocation, "needs KEY FILE (- for standard input)");
    KeyName key(invocation.words[0]);
    Target target;
    if (!KeyAndTarget(invocation, key, target))
        return kUsage;
    const std::string& source = invocation.words[1];
    const std::string shown = source == "-" ? "standard input" : source;
    std::string bytes;
    if (!ReadInput(source, bytes))
        return kFailure;
    for (const Problem& problem : ContentProblems(bytes)) {
        if (problem.kind == Problem::IgnoredKind) {
            std::fprintf(stderr, "zbprefs: warning: %s: %s\n", Located(shown, problem.at).c_str(),
                         problem.text.c_str());
            continue;
        }
        return Fail(kFailure, "refused " + Located(shown, problem.at) + ": " + problem.text +
                                  "; nothing was written");
    }
    AutoRelease<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                             reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
    AutoRelease<CFTypeRef> list(CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data.Get(),
                                                                kCFPropertyListImmutable, nullptr));
    if (CFGetTypeID(list.Get()) != CFDictionaryGetTypeID())
        return Fail(kFailure, "refused " + shown + ": not a dictionary; nothing was written");
    const auto imported = static_cast<CFDictionaryRef>(list.Get());
    bool written;
    if (target.kind == Target::Folder) {
        AutoRelease<CFStringRef> folder(MakeString(target.folder));
        written = folder &&
                  PreferenceFiles::ChangeFileAtPath(folder.Get(), key.fileName.Get(),
                                                    key.file.normalizedKey, ReplaceWith(imported));
    } else {
        written = PreferenceFiles::ChangeFileAtDomain(
            target.Domain(), key.fileName.Get(), key.file.normalizedKey, ReplaceWith(imported));
    }
    if (written)
        return kSuccess;
    const std::string failed =
        "cannot write the file of key " + Quoted(key.given) + " (" + target.Name() + ")";
    const int refused =
        ReportRefusedText(invocation, failed, {key.given, "", "", "", target.folder});
    if (refused >= 0)
        return refused;
    Target after;
    TargetOf(invocation, after);
    return Fail(kFailure, failed + ": " + WhyNotWritten(after));
}

int Lint(const Invocation& invocation) {
    if (invocation.words.size() > 1)
        return UsageError(invocation, "takes at most one KEY or FILE");
    if (invocation.words.empty())
        return LintEveryKey();
    const std::string& argument = invocation.words[0];
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(argument, ignored)))
        return LintPath(argument);
    const KeyName key(argument);
    if (key.IsEmpty())
        return Fail(kFailure, "no file " + Quoted(argument) + ", and no key of that name");
    return LintKey(invocation, key);
}

} // namespace zbprefs
