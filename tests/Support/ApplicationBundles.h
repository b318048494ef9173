// Application bundles in a temporary folder for tests of application starting.
//
// The companion recorder (a test program, path in ZB_COMPANION_RECORDER) is copied in as a
// bundle's executable; when started it writes "<executable>.launched", which Launched() reads.
#pragma once

#include "Support/ScratchFolder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zb::test {

// What the recorder was started with.
struct LaunchRecord {
    pid_t pid = 0;
    bool sessionLeader = false;
    std::string descriptors;
    std::vector<std::string> argv;
};

class BundleFolder {
public:
    const std::filesystem::path& Root() const { return scratch_.path(); }

    // Makes the bundle at `bundle` (below the root when relative) with the recorder as its
    // executable `executableName`, and an Info.plist naming it unless `infoPlistKey` is false.
    // Returns the executable's path.
    std::filesystem::path MakeRecorderBundle(const std::filesystem::path& bundle,
                                             const std::string& executableName,
                                             bool infoPlistKey) const {
        const std::filesystem::path folder = Root() / bundle.relative_path();
        std::filesystem::create_directories(folder / "Contents/MacOS");
        if (infoPlistKey)
            WriteFile(folder / "Contents/Info.plist", InfoPlist(executableName));
        const std::filesystem::path executable = folder / "Contents/MacOS" / executableName;
        std::filesystem::copy_file(ZB_COMPANION_RECORDER, executable,
                                   std::filesystem::copy_options::overwrite_existing);
        return executable;
    }

    static std::string InfoPlist(const std::string& executableName) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "\t<key>CFBundleIdentifier</key>\n\t<string>com.korvane.test</string>\n"
               "\t<key>CFBundleExecutable</key>\n\t<string>" +
               executableName + "</string>\n</dict>\n</plist>\n";
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The record of the recorder at `executable`, waiting up to ten seconds for it.
    static std::optional<LaunchRecord> Launched(const std::filesystem::path& executable) {
        const std::filesystem::path path = executable.string() + ".launched";
        for (int wait = 0; wait < 1000 && !std::filesystem::exists(path); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream file(path);
        if (!file)
            return std::nullopt;
        LaunchRecord record;
        std::string line;
        int argc = 0;
        while (std::getline(file, line)) {
            if (line.rfind("pid=", 0) == 0)
                record.pid = std::stoi(line.substr(4));
            else if (line.rfind("sessionleader=", 0) == 0)
                record.sessionLeader = line.substr(14) == "1";
            else if (line.rfind("descriptors=", 0) == 0)
                record.descriptors = line.substr(12);
            else if (line.rfind("argc=", 0) == 0) {
                argc = std::stoi(line.substr(5));
                for (int i = 0; i < argc && std::getline(file, line); ++i)
                    record.argv.push_back(line);
            }
        }
        std::filesystem::remove(path);
        return record;
    }

private:
    ScratchFolder scratch_{"bundles"};
};

} // namespace zb::test
