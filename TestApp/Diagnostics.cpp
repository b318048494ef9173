/*
 * Builds each message as one string and hands it to WriteLine, the single path to standard error.
 * Tell goes there directly; the other reporting functions first ask DiagnosticsOn, whose answer
 * stays fixed for the process, and return before any formatting when it is off. InterfaceName
 * makes identifiers readable for two of them, in a buffer that the caller lends.
 */
#include "TestApp/Diagnostics.h"

#include "Platform/Posix/WriteAll.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zb::launcher {
namespace {

// Falls back to a printable placeholder for a null URL or a path that does not fit 4096 bytes with
// its terminator, so callers can format the result unchecked.
std::string PathOf(CFURLRef location) {
    UInt8 path[4096];
    if (location == nullptr || !CFURLGetFileSystemRepresentation(location, true, path, sizeof path))
        return "(no path)";
    return reinterpret_cast<const char*>(path);
}

// One write of the whole line while it fits a pipe's atomic size, so lines never mix.
void WriteLine(const std::string& line) {
    zb::posix::WriteAll(STDERR_FILENO, line.data(), line.size());
}

struct NamedInterface {
    const GUID* iid;
    const char* name;
};

constexpr NamedInterface kInterfaces[] = {
    {&IID_IUnknown, "IID_IUnknown"},
    {&IID_QuorvelHost, "IID_QuorvelHost"},
    {&IID_CindraHostName, "IID_CindraHostName"},
    {&IID_QVCloseableHost, "IID_QVCloseableHost"},
    {&IID_QVCustomInitHost, "IID_QVCustomInitHost"},
    {&IID_QuorvelSourceProperties, "IID_QuorvelSourceProperties"},
    {&IID_QuorvelAppManager, "IID_QuorvelAppManager"},
    {&IID_CindraFileOperations, "IID_CindraFileOperations"},
    {&IID_QuorvelOutputDevice, "IID_QuorvelOutputDevice"},
};

} // namespace

bool DiagnosticsOn() {
    static const bool on = [] {
        const char* value = std::getenv("QUORVEL_LAUNCHER_DEBUG");
        // Only the exact text "0" turns the output off besides an empty or unset variable: "00"
        // and "false" both turn it on.
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return on;
}

void Tell(const std::string& line) {
    WriteLine("quorvel: " + line + "\n");
}

void Diagnose(const char* format, ...) {
    if (!DiagnosticsOn())
        return;
    // Longer text is cut to 2047 characters. With the 9 of the prefix and the newline added
    // afterwards, a line has at most 2057 bytes, below the 4096 that Linux writes to a pipe
    // atomically.
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    WriteLine(std::string("quorvel: ") + text + "\n");
}

void DiagnoseBundlePlace(const char* what, CFURLRef location, CFBundleRef bundle) {
    // Diagnose checks again, but returning here spares the path conversion.
    if (!DiagnosticsOn())
        return;
    Diagnose("engine bundle %s: %s: %s", what, PathOf(location).c_str(),
             bundle != nullptr ? "found, used" : "no folder there");
}

void DiagnoseEngineQuery(const GUID& iid, HRESULT result, const void* pointer) {
    if (!DiagnosticsOn())
        return;
    char text[39];
    const char* name = InterfaceName(iid, text);
    // Success with a null pointer is told as a refusal too, for example "result 0x00000000,
    // pointer null".
    if (Succeeded(result) && pointer != nullptr)
        Diagnose("the engine gave %s", name);
    else
        Diagnose("the engine refused %s (result 0x%08X, pointer %s)", name,
                 static_cast<unsigned>(result), pointer != nullptr ? "set" : "null");
}

void DiagnoseRefusedHostInterface(const GUID& iid) {
    if (!DiagnosticsOn())
        return;
    char text[39];
    Diagnose("the host refused %s, which the engine asked for", InterfaceName(iid, text));
}

// The result is either a string literal or the caller's own buffer, so it must not be used after
// `text` is gone. The buffer holds 2 braces, 32 hex digits, 4 dashes and the terminating null: 39
// characters.
const char* InterfaceName(const GUID& iid, char (&text)[39]) {
    for (const NamedInterface& known : kInterfaces)
        if (iid == *known.iid)
            return known.name;
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(static_cast<uint32_t>(iid.Data1)), iid.Data2, iid.Data3,
                  iid.Data4[0], iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4],
                  iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

} // namespace zb::launcher
