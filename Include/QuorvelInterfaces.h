// The engine boundary: everything a titling engine needs to run under the launcher.
//
// An engine author includes this header and nothing else of the project. It declares the
// base interface IZbUnknown, the host's interfaces (what the engine may call back), the
// engine's interfaces (what the launcher calls), their nine identifiers, and the factory that
// an engine bundle exports.
//
// The virtual operations are in a fixed slot order that both sides compile against: never
// reorder, insert or remove one. IZbUnknown ends with the virtual destructor, so deleting
// through any interface pointer destroys the whole object.
//
// Reference counting follows the usual rules: QueryInterface and the factory hand out a
// pointer that carries one reference for the caller, who gives it back with Release().
//
// Threads: every call of the launcher into the engine, the factory and the last Release
// included, arrives on the launcher's worker thread. The main thread runs GLib's default main
// context for the whole run and owns it: user-interface work goes there through
// g_main_context_invoke(NULL, ...) or g_idle_add(), never a toolkit call from the worker, and
// nothing may block that loop. onMainWindowClosed and quitApp (and AddRef/Release of the host)
// may be called from any thread. The last Release comes while the main loop still runs: destroy
// windows by invoking on the main thread and waiting. The engine authors' guide has the details
// and a GTK and a Qt example.
#pragma once

#include "PlatformMac.h"

// ---------------------------------------------------------------------------------------------
// The base of every interface on both sides of the boundary.
// ---------------------------------------------------------------------------------------------
class IZbUnknown {
public:
    // Stores the object's pointer for `iid` in `*out` and adds a reference (S_OK), or stores
    // null and returns E_NOINTERFACE.
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    // Both return the new reference count.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual ~IZbUnknown() = default;
};

// ---------------------------------------------------------------------------------------------
// The host's interfaces (implemented by the launcher, called by the engine).
// ---------------------------------------------------------------------------------------------

// The host proper; the factory receives it. Closing the main window ends the run.
class IQuorvelHost : public IZbUnknown {
public:
    virtual void onMainWindowClosed(bool closed) = 0;
    virtual void onDesignerWindowClosed(bool closed) = 0;
    virtual void videoSettingsChanged(int width, int height, double frameRate, double aspect,
                                      bool interlaced) = 0;
    virtual void projectChanged() = 0;
    virtual void variablesChanged() = 0;
};

// The host's name: E_POINTER for a null buffer; otherwise at most `size` bytes are written,
// NUL-padded when the name is shorter, without a terminator when it is not.
class ICindraHostName : public IZbUnknown {
public:
    virtual HRESULT GetHostName(char* buffer, unsigned int size) = 0;
};

// Asks the host application to quit.
class IQVCloseableHost : public IZbUnknown {
public:
    virtual void quitApp() = 0;
};

// Whether the engine should keep its UI hidden at start.
class IQVCustomInitHost : public IZbUnknown {
public:
    virtual bool IsHideUIOnStart() = 0;
};

// ---------------------------------------------------------------------------------------------
// The engine's interfaces (implemented by the engine, called by the launcher, which ignores
// what these operations return).
// ---------------------------------------------------------------------------------------------

// The engine instance the factory returns. The launcher never calls the four reserved slots.
class IQuorvelEngine : public IZbUnknown {
public:
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT ShowUI() = 0;
    virtual HRESULT Initialize() = 0;
};

class IQuorvelSourceProperties : public IZbUnknown {
public:
    virtual HRESULT SetSourceId(const char* sourceId) = 0;
};

class IQuorvelAppManager : public IZbUnknown {
public:
    virtual HRESULT Start() = 0;
};

// `path` is NUL-terminated UTF-8.
class ICindraFileOperations : public IZbUnknown {
public:
    virtual HRESULT OpenProject(const char* path) = 0;
};

class IQuorvelOutputDevice : public IZbUnknown {
public:
    virtual HRESULT SelectOutputDevice(int32_t device) = 0;
};

// ---------------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------------
inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_QuorvelHost = {
    0x854EDA35, 0x0D35, 0x418B, {0x9D, 0x61, 0xF3, 0xB4, 0x9D, 0xE4, 0x0A, 0x56}};
inline constexpr GUID IID_CindraHostName = {
    0x4DC55B12, 0x724A, 0x4E70, {0x9E, 0x20, 0x6A, 0x47, 0x84, 0x6A, 0xBE, 0xF6}};
inline constexpr GUID IID_QVCloseableHost = {
    0x1DE72311, 0x54B1, 0x4AFB, {0x87, 0x7A, 0xA8, 0x2C, 0x09, 0x21, 0xB5, 0x8F}};
inline constexpr GUID IID_QVCustomInitHost = {
    0xF23A7DE4, 0x8BC5, 0x4539, {0x94, 0x8D, 0xBF, 0xC7, 0x57, 0xEC, 0x9A, 0x20}};
inline constexpr GUID IID_QuorvelSourceProperties = {
    0xF0C7CB1B, 0xC909, 0x402A, {0x98, 0x44, 0xD4, 0x76, 0x47, 0x63, 0xAB, 0x62}};
inline constexpr GUID IID_QuorvelAppManager = {
    0xA15C73D7, 0xD3EF, 0x4CEC, {0x93, 0x3A, 0xC1, 0x64, 0x62, 0xBD, 0xD2, 0x44}};
inline constexpr GUID IID_CindraFileOperations = {
    0x0C25A809, 0xE4E3, 0x45C8, {0x91, 0xC8, 0x13, 0x29, 0xA7, 0xD9, 0xC2, 0xF5}};
inline constexpr GUID IID_QuorvelOutputDevice = {
    0x42505B9F, 0x7E42, 0x4479, {0x92, 0x48, 0xDF, 0xC4, 0x44, 0x61, 0x8D, 0xAD}};

// ---------------------------------------------------------------------------------------------
// The factory an engine bundle exports under the plain name "QuorvelCreateInstance". It
// returns an engine instance carrying one reference for the caller, or null on failure.
// ---------------------------------------------------------------------------------------------
extern "C" __attribute__((visibility("default"))) IQuorvelEngine*
QuorvelCreateInstance(IQuorvelHost* host);

typedef IQuorvelEngine* (*QuorvelCreateInstanceFunction)(IQuorvelHost* host);
