// The launcher's words on standard error, each line beginning with "quorvel: " and written with
// one write(2), so that lines from several threads never mix.
//
// Tell() is the launcher's own report, always written: the one line of a run that never reached
// the engine, and the warning of a -PROJECTFILE that names no regular file.
//
// The rest is for people and engine authors: with QUORVEL_LAUNCHER_DEBUG set to anything but ""
// or "0", each step of the run is told, one line each: the bundle places tried and the one used,
// each interface refused on either side, each option read or ignored, the open-file events, the
// quit request and the teardown. Without the variable those calls do nothing. The variable is
// read once, at the first call.
#pragma once

#include "Include/QuorvelInterfaces.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace zb::launcher {

bool DiagnosticsOn();

// One line of the launcher's own report, whatever QUORVEL_LAUNCHER_DEBUG says.
void Tell(const std::string& line);

// One line, printf-style; nothing while diagnostics are off.
void Diagnose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "engine bundle <what>: <path>: found, used" or ": no folder there"; `bundle` is the outcome
// of the attempt.
void DiagnoseBundlePlace(const char* what, CFURLRef location, CFBundleRef bundle);

// The outcome of asking the engine for one of its interfaces.
void DiagnoseEngineQuery(const GUID& iid, HRESULT result, const void* pointer);

// An interface that the host object was asked for and does not have.
void DiagnoseRefusedHostInterface(const GUID& iid);

// The name of one of the nine identifiers, or its registry text form.
const char* InterfaceName(const GUID& iid, char (&text)[39]);

} // namespace zb::launcher
