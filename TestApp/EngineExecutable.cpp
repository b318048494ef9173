/*
 * Finds out from an engine's executable why its factory cannot be looked up.
 * InspectEngineExecutable reads the file through libelf without loading it: it first rules out
 * what is not a shared object, then walks the sections and lets ReadSymbols sort factory-like
 * functions into exported, hidden and C++-mangled ones. MissingFactoryAdvice turns those facts
 * into a sentence. EngineLoadError is separate and does load the file, so it belongs after an
 * inspection that found a shared object.
 */
#include "TestApp/EngineExecutable.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kFactoryName[] = "QuorvelCreateInstance";

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfHolder = std::unique_ptr<Elf, ElfCloser>;

// Empty when the name is not a mangled C++ name. The demangler allocates its result with malloc,
// hence the deleter std::free.
std::string Demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string();
}

// "QuorvelCreateInstance(...)", possibly inside namespaces or classes.
bool IsMangledFactory(const std::string& demangled) {
    // In "zb::QuorvelCreateInstance(IQuorvelHost*)" the match is at 4 and the two characters
    // before it are "::", so it counts. In "MyQuorvelCreateInstance(int)" it is at 2 after "My",
    // so it does not.
    const size_t at = demangled.find(std::string(kFactoryName) + "(");
    return at != std::string::npos &&
           (at == 0 || (at >= 2 && demangled.compare(at - 2, 2, "::") == 0));
}

// Adds to `facts` what one symbol table says about the factory. `dynamic` tells the table the
// loader uses from the full one, and only the former can prove an export.
void ReadSymbols(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, bool dynamic,
                 EngineExecutableFacts& facts) {
    Elf_Data* data = elf_getdata(section, nullptr);
    // A zero entry size would make the division below fail, so such a table is passed over.
    if (data == nullptr || header.sh_entsize == 0)
        return;
    const size_t count = header.sh_size / header.sh_entsize;
    for (size_t i = 0; i < count; ++i) {
        GElf_Sym symbol;
        if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr)
            continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
        // Undefined symbols are imports, not definitions. The substring test is a cheap filter
        // before demangling, and works because mangling keeps the identifier whole:
        // _Z21QuorvelCreateInstanceP12IQuorvelHost.
        if (name == nullptr || symbol.st_shndx == SHN_UNDEF ||
            GELF_ST_TYPE(symbol.st_info) != STT_FUNC || std::strstr(name, kFactoryName) == nullptr)
            continue;
        const int binding = GELF_ST_BIND(symbol.st_info);
        // Protected symbols can be looked up from outside like default ones; hidden and internal
        // ones cannot.
        const bool visible = GELF_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT ||
                             GELF_ST_VISIBILITY(symbol.st_other) == STV_PROTECTED;
        const bool global = binding == STB_GLOBAL || binding == STB_WEAK;
        const bool exported = dynamic && visible && global;
        // An exact match is the unmangled C name. An exported factory that is also in the full
        // table sets hiddenFactory there, which InspectEngineExecutable clears at its end.
        if (std::strcmp(name, kFactoryName) == 0) {
            if (exported)
                facts.exportsFactory = true;
            else
                facts.hiddenFactory = true;
            continue;
        }
        // A name with a "." is a part of a function that the compiler split off ("[clone
        // .cold]"), not a function of its own.
        const std::string demangled = Demangled(name);
        if (std::strchr(name, '.') != nullptr || !IsMangledFactory(demangled))
            continue;
        // The full symbol table lists the exported functions too: only one that the linker
        // made local, or that is hidden, was kept from the dynamic one.
        if (exported)
            facts.mangledFactories.push_back(demangled);
        else if (!dynamic && (!visible || !global))
            facts.hiddenMangledFactories.push_back(demangled);
    }
}

// A position-independent program is ET_DYN too; its dynamic section marks it as a program.
bool IsProgram(Elf_Scn* section, const GElf_Shdr& header) {
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr || header.sh_entsize == 0)
        return false;
    const size_t count = header.sh_size / header.sh_entsize;
    for (size_t i = 0; i < count; ++i) {
        GElf_Dyn entry;
        // DF_1_PIE is the flag that linkers set in DT_FLAGS_1 for position-independent programs.
        if (gelf_getdyn(data, static_cast<int>(i), &entry) != nullptr &&
            entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0)
            return true;
    }
    return false;
}

} // namespace

// Each early return leaves a kind and a problem worded to follow the file's path in a sentence; a
// shared object has no problem text, only symbol facts.
EngineExecutableFacts InspectEngineExecutable(const std::string& path) {
    EngineExecutableFacts facts;
    // Without blocking: a FIFO at the path must not hang the caller.
    const zb::posix::ScopedFd file(zb::posix::RetryAfterSignal(-1, [&] {
        return zb::posix::Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    }));
    if (!file.IsValid()) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        facts.kind =
            error == ENOENT ? EngineExecutableKind::Missing : EngineExecutableKind::Unreadable;
        facts.problem = std::string("cannot be opened: ") + std::strerror(error);
        return facts;
    }
    struct stat status;
    // Asks about the open descriptor, not the path, so the file checked is the very file read
    // below, even if the path is replaced meanwhile.
    if (zb::posix::Sys().fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        facts.kind = EngineExecutableKind::Unreadable;
        facts.problem = "is not a regular file";
        return facts;
    }
    // libelf requires this call before elf_begin, which fails without it.
    elf_version(EV_CURRENT);
    // Declared after `file`, so it is destroyed first and libelf is finished before the descriptor
    // closes.
    const ElfHolder elf(elf_begin(file.Get(), ELF_C_READ_MMAP, nullptr));
    GElf_Ehdr header;
    // elf_begin also accepts archives and unknown data, so the kind has to be checked as well as
    // the handle.
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &header) == nullptr) {
        facts.kind = EngineExecutableKind::NotElf;
        facts.problem = "is not an ELF file";
        return facts;
    }
    if (header.e_type != ET_DYN) {
        facts.kind = EngineExecutableKind::NotSharedObject;
        facts.problem = header.e_type == ET_EXEC  ? "is an ELF program, not a shared object"
                        : header.e_type == ET_REL ? "is an ELF object file, not a shared object"
                                                  : "is an ELF file but not a shared object";
        return facts;
    }
    facts.kind = EngineExecutableKind::SharedObject;
    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr sectionHeader;
        if (gelf_getshdr(section, &sectionHeader) == nullptr)
            continue;
        if (sectionHeader.sh_type == SHT_DYNAMIC && IsProgram(section, sectionHeader)) {
            // Symbol tables may come before the dynamic section, so whatever they added is dropped
            // along with the kind.
            facts = {};
            facts.kind = EngineExecutableKind::NotSharedObject;
            facts.problem = "is an ELF program (position-independent), not a shared object";
            return facts;
        }
        // A stripped file keeps only the dynamic table, so a hidden factory leaves no trace there
        // and the advice falls to its last, general sentence.
        if (sectionHeader.sh_type == SHT_DYNSYM || sectionHeader.sh_type == SHT_SYMTAB)
            ReadSymbols(elf.get(), section, sectionHeader, sectionHeader.sh_type == SHT_DYNSYM,
                        facts);
    }
    // Done after the loop because the two tables can come in either order.
    if (facts.exportsFactory)
        facts.hiddenFactory = false;
    return facts;
}

// Empty when the file loads. The handle is not closed, so the engine then stays in the process.
// RTLD_NOW resolves all functions at once, so a missing one is reported here and not at its first
// call.
std::string EngineLoadError(const std::string& path) {
    // Clears any earlier error, so that the text read below belongs to this dlopen.
    dlerror();
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr)
        return std::string();
    const char* error = dlerror();
    // Copied into a string because the loader's own text may be overwritten by a later call.
    return error != nullptr ? std::string(error) : std::string("the dynamic loader refused it");
}

// Takes the first cause that fits: an exported mangled factory, then a mangled one kept local or
// hidden, then a plain hidden one. If several mangled factories exist, only the first found is
// named.
std::string MissingFactoryAdvice(const EngineExecutableFacts& facts) {
    if (facts.exportsFactory)
        return std::string();
    constexpr char kHowToDefine[] =
        "define it at global scope as extern \"C\" IQuorvelEngine* "
        "QuorvelCreateInstance(IQuorvelHost*), as Include/QuorvelInterfaces.h declares it, in a "
        "file that includes that header";
    constexpr char kGuide[] = " (see \"The one header\" in the engine author's guide, "
                              "engine-authors.md)";
    if (!facts.mangledFactories.empty())
        return "the factory is exported with C++ name mangling, as " + facts.mangledFactories[0] +
               ": " + kHowToDefine + kGuide;
    if (!facts.hiddenMangledFactories.empty())
        return "the factory is defined with C++ name mangling, as " +
               facts.hiddenMangledFactories[0] +
               ", and not exported (hidden visibility or static): " + kHowToDefine + kGuide;
    if (facts.hiddenFactory)
        return std::string("QuorvelCreateInstance is defined but not exported (hidden visibility "
                           "or static): include Include/QuorvelInterfaces.h in the file that "
                           "defines it") +
               kGuide;
    return std::string("the executable exports no function QuorvelCreateInstance") + kGuide;
}
