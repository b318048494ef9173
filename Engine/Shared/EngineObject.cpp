/*
 * Counts references and hands out interface pointers for one object, and asks the host about
 * itself. Each successful QueryInterface adds a reference that the caller gives back with Release;
 * the last Release deletes the object, whose destructor then releases the host. AskHost keeps the
 * same rule from the other side and releases each host interface it obtains.
 */
#include "Shared/EngineObject.h"

namespace examples {

EngineObject::EngineObject(IQuorvelHost* host) : host_(host) {
    host_->AddRef();
}

EngineObject::~EngineObject() {
    host_->Release();
}

HRESULT EngineObject::QueryInterface(const GUID& iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    // Each cast moves the pointer to that base's own part of the object, so the caller must read
    // `*out` back as exactly the interface it asked for.
    if (iid == IID_IUnknown)
        *out = static_cast<IQuorvelEngine*>(this);
    else if (iid == IID_QuorvelSourceProperties)
        *out = static_cast<IQuorvelSourceProperties*>(this);
    else if (iid == IID_QuorvelAppManager)
        *out = static_cast<IQuorvelAppManager*>(this);
    else if (iid == IID_CindraFileOperations)
        *out = static_cast<ICindraFileOperations*>(this);
    else if (iid == IID_QuorvelOutputDevice)
        *out = static_cast<IQuorvelOutputDevice*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t EngineObject::AddRef() {
    return ++references_;
}

uint32_t EngineObject::Release() {
    // The count is kept in a local because the members are gone after `delete this`; the atomic
    // decrement lets only one caller see 0.
    const uint32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT EngineObject::Reserved1() {
    return S_OK;
}
HRESULT EngineObject::Reserved2() {
    return S_OK;
}
HRESULT EngineObject::Reserved3() {
    return S_OK;
}
HRESULT EngineObject::Reserved4() {
    return S_OK;
}

EngineObject::HostFacts EngineObject::AskHost() const {
    HostFacts facts;
    ICindraHostName* hostName = nullptr;
    if (Succeeded(host_->QueryInterface(IID_CindraHostName, reinterpret_cast<void**>(&hostName))) &&
        hostName != nullptr) {
        char name[64] = {};
        hostName->GetHostName(name, sizeof name - 1); // the last byte stays NUL
        facts.name = name;
        hostName->Release();
    }
    IQVCustomInitHost* customInit = nullptr;
    if (Succeeded(host_->QueryInterface(IID_QVCustomInitHost,
                                        reinterpret_cast<void**>(&customInit))) &&
        customInit != nullptr) {
        facts.hideUIOnStart = customInit->IsHideUIOnStart();
        customInit->Release();
    }
    return facts;
}

} // namespace examples
