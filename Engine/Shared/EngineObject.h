// What every engine object does alike: it is one object that answers the five engine
// interfaces, counts its own references, and holds a counted reference to the host from the
// factory to its destruction. An engine derives from it and writes only the operations the
// launcher calls (ShowUI, Initialize, SetSourceId, Start, OpenProject, SelectOutputDevice).
// Built into each engine beside Include/QuorvelInterfaces.h; needs nothing else.
#pragma once

#include "Include/QuorvelInterfaces.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace examples {

class EngineObject : public IQuorvelEngine,
                     public IQuorvelSourceProperties,
                     public IQuorvelAppManager,
                     public ICindraFileOperations,
                     public IQuorvelOutputDevice {
public:
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;

    // For IID_IUnknown (the engine interface) and the five engine interfaces' identifiers:
    // this object as that interface, with a reference added, and S_OK. For any other: null and
    // E_NOINTERFACE. E_POINTER for a null `out`.
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Both return the new count; the Release that brings it to 0 destroys the object.
    uint32_t AddRef() override;
    uint32_t Release() override;

    // The launcher never calls the reserved slots: S_OK.
    HRESULT Reserved1() override;
    HRESULT Reserved2() override;
    HRESULT Reserved3() override;
    HRESULT Reserved4() override;

protected:
    // The object starts with one reference, the factory's for the launcher, and adds one to
    // `host` (not null), given back when the object is destroyed: after the engine's own
    // destructor and its members, so that anything they still do with the host is done first.
    explicit EngineObject(IQuorvelHost* host);
    ~EngineObject() override;

    IQuorvelHost* Host() const { return host_; }

    // What the host says of itself through its other interfaces: its name (empty when it has
    // none) and whether the user interface is to stay hidden at start (false when it does not
    // say).
    struct HostFacts {
        std::string name;
        bool hideUIOnStart = false;
    };
    HostFacts AskHost() const;

private:
    IQuorvelHost* const host_;
    std::atomic<uint32_t> references_{1};
};

} // namespace examples
