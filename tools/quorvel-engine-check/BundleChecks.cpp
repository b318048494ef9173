#include "BundleChecks.h"

#include "CoreFoundation/BundleExecutable.h"
#include "TestApp/EngineExecutable.h"

#include <pugixml.hpp>

#include <cstring>
#include <filesystem>
#include <optional>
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

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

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

// The failure reason for a present Info.plist, or nullopt when the launcher reads it as meant.
// `note` receives what a pass should say.
std::optional<std::string> InfoPlistProblem(const fs::path& infoPlist, std::string& note) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(infoPlist.c_str());
    if (!parsed)
        return std::string("Contents/Info.plist is not XML (") + parsed.description() +
               " at byte " + std::to_string(parsed.offset) + ")";
    const pugi::xml_node dictionary = document.child("plist").child("dict");
    if (!dictionary)
        return std::string("Contents/Info.plist is not a property list with a dictionary");
    for (pugi::xml_node key = dictionary.child("key"); key; key = key.next_sibling("key")) {
        if (std::strcmp(key.text().get(), "CFBundleExecutable") != 0)
            continue;
        pugi::xml_node value = key.next_sibling();
        while (value && value.type() != pugi::node_element)
            value = value.next_sibling();
        if (!value || std::strcmp(value.name(), "string") != 0)
            return std::string("CFBundleExecutable in Contents/Info.plist is not a string");
        const std::string name = value.text().get();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return "CFBundleExecutable \"" + name + "\" is not a plain file name";
        return std::nullopt;
    }
    note = "Contents/Info.plist has no CFBundleExecutable";
    return std::nullopt;
}

CheckResult CheckInfoPlist(const fs::path& bundle, bool strict) {
    const fs::path infoPlist = bundle / "Contents/Info.plist";
    std::error_code error;
    std::string note;
    if (!fs::exists(infoPlist, error)) {
        note = "no Contents/Info.plist";
    } else if (!fs::is_regular_file(infoPlist, error)) {
        return Failed("info-plist", "Contents/Info.plist is not a regular file");
    } else if (std::optional<std::string> problem = InfoPlistProblem(infoPlist, note)) {
        return Failed("info-plist", *problem);
    }
    if (note.empty())
        return Passed("info-plist");
    note += ": the executable is taken from the bundle's name";
    return strict ? Failed("info-plist", note + " (--strict wants CFBundleExecutable)")
                  : Passed("info-plist", note);
}

} // namespace

BundleFacts CheckBundle(const std::string& bundlePath, bool strict, CheckReport& report) {
    BundleFacts facts;
    const fs::path bundle(bundlePath);
    const char* needed = nullptr;
    auto skip = [&](const char* name) {
        report.Add({name, Outcome::Skipped, std::string("needs ") + needed});
    };

    CheckResult layout = CheckLayout(bundle);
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

    facts.executable = zb::cf::BundleExecutablePath(bundlePath);
    const EngineExecutableFacts executable = InspectEngineExecutable(facts.executable);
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
    facts.readyToLoad = true;
    return facts;
}

} // namespace engine_check
