// What the dynamic loader will make of an engine bundle's executable, told without running any
// of its code: whether it is an ELF shared object and how it exports the factory.
//
// InspectEngineExecutable() reads the file's ELF header and symbol tables (libelf); it never
// loads the file. A file that is missing, unreadable, not ELF or cut short gives a kind other
// than SharedObject with the reason in words, and no factory facts. A program (an ELF
// executable) or an object file counts as NotSharedObject.
//
// The factory counts as exported only as the dynamic symbol "QuorvelCreateInstance", defined,
// global or weak, and a function: what the launcher's lookup by name finds. The usual mistakes
// are named so that a report can say how to mend them: the same function exported with C++
// name mangling (declared without extern "C", or inside a namespace), and one that is defined
// but not exported (hidden visibility, static), with C linkage or mangled, seen only while the
// file keeps its symbol table.
#pragma once

#include <string>
#include <vector>

enum class EngineExecutableKind { Missing, Unreadable, NotElf, NotSharedObject, SharedObject };

struct EngineExecutableFacts {
    EngineExecutableKind kind = EngineExecutableKind::Missing;
    std::string problem; // empty for SharedObject
    bool exportsFactory = false;
    // Demangled names of exported functions called QuorvelCreateInstance with C++ linkage,
    // such as "engine::QuorvelCreateInstance(IQuorvelHost*)".
    std::vector<std::string> mangledFactories;
    // The same, defined but not exported (a factory in a namespace under hidden visibility).
    std::vector<std::string> hiddenMangledFactories;
    bool hiddenFactory = false;
};

EngineExecutableFacts InspectEngineExecutable(const std::string& path);

// The dynamic loader's own words (dlerror()) for why `path` does not load, or empty when it
// loads. Loading runs the file's initialisers; like every engine, it is never unloaded.
std::string EngineLoadError(const std::string& path);

// One line for a report: why the factory cannot be found, with the way to mend it and where the
// engine author's guide says more. Empty when the factory is exported.
std::string MissingFactoryAdvice(const EngineExecutableFacts& facts);
