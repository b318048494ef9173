// An in-process engine for the tests of the engine run: it records every call the launcher
// makes into it, and can refuse interfaces, return no instance, or ask the host to quit during
// a given call.
#pragma once

#include "Include/QuorvelInterfaces.h"

#include <string>
#include <vector>

namespace fake {

// How the engine answers QueryInterface for one of its interfaces.
enum class Answer {
    Give,              // S_OK and the pointer
    Refuse,            // E_NOINTERFACE and null
    RefuseWithPointer, // E_NOINTERFACE, but a pointer (with a reference) all the same
    GiveNull,          // S_OK and null
};

struct EngineBehaviour {
    bool factoryReturnsNull = false;
    Answer sourceProperties = Answer::Give;
    Answer appManager = Answer::Give;
    Answer fileOperations = Answer::Give;
    Answer outputDevice = Answer::Give;
    // The engine call in which the engine asks the host to quit ("Initialize", "ShowUI", ...);
    // "thread" closes the main window from a thread of its own 50 ms after Start.
    std::string quitDuring = "thread";
};

// What the engine of the current test does, and what it recorded.
extern EngineBehaviour behaviour;
extern std::vector<std::string> calls;

// The factory, as QuorvelCreateInstance would be.
IQuorvelEngine* CreateInstance(IQuorvelHost* host);

} // namespace fake
