// The machine-wide install locations of the maker's applications and of the titling engine.
//
// They are written once, here. Code that looks for something at these places takes a root
// folder that it puts before the path: "" for the machine itself, a temporary folder in tests.
#pragma once

namespace zb::install {

// The titling engine bundle installed for every user of the machine.
inline constexpr char kEngineBundlePath[] =
    "/Library/Application Support/Korvane/Quorvel/Quorvel.bundle/Contents/MacOS/Host.bundle";

// Companion applications started by name.
inline constexpr char kBrisolaApplicationPath[] =
    "/Library/Application Support/Korvane/Brisola/Korvane Brisola.app";
inline constexpr char kDunmereApplicationPath[] =
    "/Library/Application Support/Korvane/Dunmere/Korvane DunmereServer.app";
inline constexpr char kQuorvelApplicationPath[] =
    "/Library/Application Support/Korvane/Quorvel/Korvane Quorvel.app";

} // namespace zb::install
