// The launcher's diagnostics, for people and engine authors: with QUORVEL_LAUNCHER_DEBUG set
// to anything but "" or "0", each step of the run is told on standard error, one line each,
// beginning with "quorvel: ": the bundle places tried and the one used, why the factory was
// not found, a null engine, each interface refused on either side, each option read or
// ignored, the open-file events, the quit request and the teardown.
//
// Without the variable every call here does nothing, and the launcher prints nothing, as it
// always has. Each line is written with one write(2), so lines from several threads never mix.
// The variable is read once, at the first call.
#pragma once

#include "Include/QuorvelInterfaces.h"

#include <CoreFoundation/CoreFoundation.h>

namespace zb::launcher {

bool DiagnosticsOn();

// One line, printf-style; nothing while diagnostics are off.
void Diagnose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<what>: <path>: found" or ": no folder there"; `bundle` is the outcome of the attempt.
void DiagnoseBundlePlace(const char* what, CFURLRef location, CFBundleRef bundle);

// Why `bundle` gave no factory: its executable's path, the dynamic loader's error text, or
// what the executable exports instead (a C++-mangled QuorvelCreateInstance, a hidden one).
void DiagnoseMissingFactory(CFBundleRef bundle);

// The outcome of asking the engine for one of its interfaces.
void DiagnoseEngineQuery(const GUID& iid, HRESULT result, const void* pointer);

// An interface that the host object was asked for and does not have.
void DiagnoseRefusedHostInterface(const GUID& iid);

// The name of one of the nine identifiers, or its registry text form.
const char* InterfaceName(const GUID& iid, char (&text)[39]);

} // namespace zb::launcher
