// CheckingHost: the host object of the validator's engine runs. It answers the engine as the
// launcher's TestHost does (it hands every call on to one) and records what the engine did.
//
// Each of its four interfaces is a part of its own with its own count, so a report can say
// through which interface references were taken and not given back; QueryInterface through
// any part answers for the whole host, as TestHost's rule decides. Unlike TestHost it never
// destroys itself: a reference given back too often, or a call after the engine's teardown,
// is recorded instead of freeing memory under the engine. It lives for the whole child run.
//
// Recorded: the references the engine holds (taken minus given back, per interface), each
// host call made from a thread other than the one that created the host (the launcher's
// worker), and each call made after MarkTornDown().
#pragma once

#include "AppKit/QuitRequest.h"
#include "Include/QuorvelInterfaces.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace engine_check {

class CheckingHost {
public:
    CheckingHost(zb::appkit::QuitRequest& quitFlag, bool hideUIOnStart);
    ~CheckingHost();
    CheckingHost(const CheckingHost&) = delete;
    CheckingHost& operator=(const CheckingHost&) = delete;

    // The pointer handed to the factory. The launcher's own reference to it is not counted
    // among the engine's.
    IQuorvelHost* Host();

    // From now on every call counts as a call after the teardown.
    void MarkTornDown() { tornDown_.store(true); }

    // References the engine still holds, all interfaces together (negative: given back more
    // often than taken), and the parts they were counted on, e.g. "IQuorvelHost +1".
    int EngineReferences() const { return total_.load(); }
    std::string ReferencesPerInterface() const;
    // Calls from other threads, "name xN" each ("" for none). `unsafe` tells whether any was
    // other than a quit request or reference counting.
    std::string CallsFromOtherThreads(bool& unsafe) const;
    // Calls after the teardown: count and names ("" for none).
    std::string CallsAfterTeardown() const;

private:
    // The four parts, each calling back into the host for all it does.
    class HostPart;
    class HostNamePart;
    class CloseablePart;
    class CustomInitPart;
    enum class Part { Host, HostName, Closeable, CustomInit, Count };

    HRESULT QueryInterface(const GUID& iid, void** out);
    uint32_t AddRef(Part part);
    uint32_t Release(Part part);
    void Record(const char* operation, bool threadSafe);
    IQuorvelHost* Inner() { return inner_; }
    IZbUnknown* PartPointer(Part part);

    IQuorvelHost* inner_; // the TestHost, one reference held
    HostPart* hostPart_;
    HostNamePart* hostNamePart_;
    CloseablePart* closeablePart_;
    CustomInitPart* customInitPart_;
    const std::thread::id workerThread_ = std::this_thread::get_id();
    std::atomic<bool> tornDown_{false};
    std::atomic<int> references_[static_cast<int>(Part::Count)] = {};
    std::atomic<int> total_{0};
    mutable std::mutex mutex_;
    std::map<std::string, int> otherThreadCalls_, lateCalls_;
    bool otherThreadUnsafeCalls_ = false;
};

} // namespace engine_check
