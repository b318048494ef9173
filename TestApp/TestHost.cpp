/*
 * Implements the reference counting and interface lookup of the host object, and turns the
 * engine's window-closed and quit calls into a request on the shared quit flag.
 */
#include "TestApp/TestHost.h"

#include "TestApp/Diagnostics.h"

#include <cstring>

HRESULT TestHost::QueryInterface(const GUID& iid, void** out) {
    // Each base has its own part of the object, so the cast must come before the conversion to
    // void*, which loses the type.
    if (iid == IID_IUnknown || iid == IID_QuorvelHost)
        *out = static_cast<IQuorvelHost*>(this);
    else if (iid == IID_CindraHostName)
        *out = static_cast<ICindraHostName*>(this);
    else if (iid == IID_QVCloseableHost)
        *out = static_cast<IQVCloseableHost*>(this);
    else if (iid == IID_QVCustomInitHost)
        *out = static_cast<IQVCustomInitHost*>(this);
    else {
        zb::launcher::DiagnoseRefusedHostInterface(iid);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts the reference handed out; the launcher's first query takes the count from 0 to 1.
    AddRef();
    return S_OK;
}

uint32_t TestHost::AddRef() {
    return static_cast<uint32_t>(referenceCount_.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32_t TestHost::Release() {
    // fetch_sub() gives the count before the subtraction, hence the extra 1. The result stays in a
    // local because the member is gone after the delete.
    const int32_t left = referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return static_cast<uint32_t>(left);
}

void TestHost::onMainWindowClosed(bool closed) {
    zb::launcher::Diagnose("the engine called onMainWindowClosed(%s): quit",
                           closed ? "true" : "false");
    // Requested for either value of closed, which only the diagnostic uses.
    quitFlag_.Request();
}

void TestHost::quitApp() {
    zb::launcher::Diagnose("the engine called quitApp: quit");
    quitFlag_.Request();
}

HRESULT TestHost::GetHostName(char* buffer, unsigned int size) {
    if (buffer == nullptr)
        return E_POINTER;
    std::strncpy(buffer, kHostName, size);
    return S_OK;
}
