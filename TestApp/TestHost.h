// TestHost: the host object that the launcher hands to the engine.
//
// One object with four interfaces, IQuorvelHost (whose pointer is the object's own),
// ICindraHostName, IQVCloseableHost and IQVCustomInitHost, sharing one QueryInterface, one
// AddRef/Release and one atomic reference count. It is created with a count of 0 on the heap;
// the Release that brings the count back to 0 destroys it, through whichever interface it was
// called. The engine may call it from any thread.
//
// onMainWindowClosed() and quitApp() set the quit flag, which is the launcher's quit request:
// setting it wakes the worker's run loop. The flag never goes back to false.
#pragma once

#include "AppKit/QuitRequest.h"
#include "Include/QuorvelInterfaces.h"

#include <atomic>
#include <cstdint>

class TestHost final : public IQuorvelHost,
                       public ICindraHostName,
                       public IQVCloseableHost,
                       public IQVCustomInitHost {
public:
    static constexpr char kHostName[] = "QuorvelStandalone";

    TestHost(zb::appkit::QuitRequest& quitFlag, bool hideUIOnStart)
        : quitFlag_(quitFlag), hideUIOnStart_(hideUIOnStart) {}
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // IID_IUnknown and IID_QuorvelHost give the IQuorvelHost pointer, the three others their
    // own part; anything else stores null and returns E_NOINTERFACE. `out` must be valid.
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    void onMainWindowClosed(bool closed) override;
    void onDesignerWindowClosed(bool) override {}
    void videoSettingsChanged(int, int, double, double, bool) override {}
    void projectChanged() override {}
    void variablesChanged() override {}

    // E_POINTER for a null buffer; otherwise the name copied as strncpy() does it.
    HRESULT GetHostName(char* buffer, unsigned int size) override;

    void quitApp() override;

    bool IsHideUIOnStart() override { return hideUIOnStart_; }

    bool IsQuitRequested() const { return quitFlag_.IsRequested(); }

private:
    ~TestHost() override = default;

    zb::appkit::QuitRequest& quitFlag_;
    std::atomic<int32_t> referenceCount_{0};
    const bool hideUIOnStart_;
};
