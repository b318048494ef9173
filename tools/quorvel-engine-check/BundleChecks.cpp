/*
 * Examines an engine bundle on disk without loading it and adds one result per check to the
 * caller's report. CheckBundle leads: the layout comes first, then the Info.plist, then the
 * executable as a file, its kind and its exported factory. A failure of the layout, the executable
 * or its kind ends the run and marks the checks that build on it as skipped. A failed Info.plist
 * is reported but does not stop the later checks. The facts returned tell the caller which
 * executable was found and whether it may be loaded.
 */
#include "BundleChecks.h"

#include "CoreFoundation/BundleExecutable.h"
#include "TestApp/EngineExecutable.h"

#include <filesystem>
#include <system_error>

namespace engine_check {
namespace {

namespace fs = std::filesystem;

CheckResult Passed(const char* name, std::string note = {}) {
    return {name, Outcome::Passed, std::move(note)};
}
CheckResult Failed(const char* name, std::string reason) {
    return {name, Outcome::Failed, std::move(reason)};
}

// The overload with an error code doesn't throw: a path that can't be looked at counts as no
// folder.
bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Goes from the general to the particular, so the reason names the first thing that is wrong and
// not a result of it.
CheckResult CheckLayout(const fs::path& bundle) {
    std::error_code error;
    if (!fs::exists(bundle, error))
        return Failed("layout", bundle.string() + " does not exist");
    if (!IsFolder(bundle))
        return Failed("layout", bundle.string() + " is not a folder (a bundle is a folder)");
    if (!IsFolder(bundle / "Contents/MacOS"))
        return Failed("layout", "no folder Contents/MacOS in the bundle");
    return Passed("layout");
}

CheckResult CheckInfoPlist(const fs::path& bundle, bool strict) {
    const fs::path infoPlist = bundle / "Contents/Info.plist";
    std::error_code error;
    // Kept for later, because the reader's answer NoInfoPlist alone doesn't tell a missing file
    // from one it would not take.
    const bool present = fs::exists(infoPlist, error);
    if (present && !fs::is_regular_file(infoPlist, error))
        return Failed("info-plist", "Contents/Info.plist is not a regular file");
    const zb::cf::InfoPlistExecutable read = zb::cf::ReadExecutableEntry(bundle.string());
    std::string note;
    switch (read.entry) {
    case zb::cf::ExecutableEntry::Named:
        return Passed("info-plist");
    case zb::cf::ExecutableEntry::NotAString:
        return Failed("info-plist", "CFBundleExecutable in Contents/Info.plist is not a string");
    case zb::cf::ExecutableEntry::NotAPlainName:
        return Failed("info-plist",
                      "CFBundleExecutable \"" + read.name + "\" is not a plain file name");
    case zb::cf::ExecutableEntry::Unreadable:
        return Failed("info-plist", "Contents/Info.plist could not be read");
    case zb::cf::ExecutableEntry::NotAPropertyList:
        // The launcher would quietly take the bundle's name instead.
        return Failed("info-plist", "Contents/Info.plist is not an XML property list with a "
                                    "dictionary");
    case zb::cf::ExecutableEntry::NoInfoPlist:
        // The file was seen above, yet the reader reports none: that is how a file over its size
        // limit comes back.
        if (present)
            return Failed("info-plist", "Contents/Info.plist is larger than 1 MiB");
        note = "no Contents/Info.plist";
        break;
    case zb::cf::ExecutableEntry::NoKey:
        note = "Contents/Info.plist has no CFBundleExecutable";
        break;
    }
    // Just the two cases that end in break get here, a missing file and a missing key. Under
    // strict the same note becomes the reason of a failure.
    note += ": the executable is taken from the bundle's name";
    return strict ? Failed("info-plist", note + " (--strict wants CFBundleExecutable)")
                  : Passed("info-plist", note);
}

} // namespace

BundleFacts CheckBundle(const std::string& bundlePath, bool strict, CheckReport& report) {
    BundleFacts facts;
    const fs::path bundle(bundlePath);
    const char* needed = nullptr;
    // The lambda reads needed at the time of the call, so it must be set before each use; a null
    // pointer can't be added to a string.
    auto skip = [&](const char* name) {
        report.Add({name, Outcome::Skipped, std::string("needs ") + needed, 0, needed});
    };

    CheckResult layout = CheckLayout(bundle);
    // The outcome is read before the result is moved into the report.
    const bool layoutPassed = layout.outcome == Outcome::Passed;
    report.Add(std::move(layout));
    if (!layoutPassed) {
        needed = "layout";
        for (const char* name : {"info-plist", "executable", "shared-object", "factory-export"})
            skip(name);
        return facts;
    }
    CheckResult infoPlist = CheckInfoPlist(bundle, strict);
    report.Add(std::move(infoPlist));

    // The path is worked out from the bundle even when the Info.plist check failed, so one run can
    // report both problems.
    facts.executable = zb::cf::BundleExecutablePath(bundlePath);
    const EngineExecutableFacts executable = InspectEngineExecutable(facts.executable);
    // An empty path means that no executable could be named, and it gets its own reason below.
    if (facts.executable.empty() || executable.kind == EngineExecutableKind::Missing ||
        executable.kind == EngineExecutableKind::Unreadable) {
        report.Add(Failed("executable", facts.executable.empty()
                                            ? std::string("the bundle names no executable")
                                            : facts.executable + " " + executable.problem));
        needed = "executable";
        for (const char* name : {"shared-object", "factory-export"})
            skip(name);
        return facts;
    }
    // The note gives the path inside the bundle, such as Contents/MacOS/Name.
    report.Add(
        Passed("executable", fs::path(facts.executable).lexically_relative(bundle).string()));
    if (executable.kind != EngineExecutableKind::SharedObject) {
        report.Add(Failed("shared-object", "the executable " + executable.problem));
        needed = "shared-object";
        skip("factory-export");
        return facts;
    }
    report.Add(Passed("shared-object"));
    if (!executable.exportsFactory) {
        report.Add(Failed("factory-export", MissingFactoryAdvice(executable)));
        return facts;
    }
    report.Add(Passed("factory-export"));
    // Reached after the file, its kind and its export have passed; each earlier return leaves it
    // false. A failed Info.plist check doesn't change it.
    facts.readyToLoad = true;
    return facts;
}

} // namespace engine_check
