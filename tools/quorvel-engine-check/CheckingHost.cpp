/*
 * Puts a recording layer between the engine and a TestHost. The engine holds pointers to small
 * part objects, one per interface; each passes its calls on to the TestHost after Record has noted
 * them, while the engine's reference counting stays in this layer. QueryInterface asks the
 * TestHost which interface answers an identifier, then returns the matching part with a reference
 * counted on it. The counters are atomic and the call tallies sit behind a mutex, because calls
 * may come from several threads.
 */
#include "CheckingHost.h"

#include "TestApp/TestHost.h"

namespace engine_check {

class CheckingHost::HostPart final : public IQuorvelHost {
public:
    explicit HostPart(CheckingHost& owner) : owner_(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        // Marked as not thread-safe, so one such call from another thread sets the unsafe flag. An
        // answered query also goes through AddRef, which records itself, so it shows up under both
        // names.
        owner_.Record("QueryInterface", false);
        return owner_.QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return owner_.AddRef(Part::Host); }
    uint32_t Release() override { return owner_.Release(Part::Host); }
    void onMainWindowClosed(bool closed) override {
        owner_.Record("onMainWindowClosed", true);
        owner_.Inner()->onMainWindowClosed(closed);
    }
    void onDesignerWindowClosed(bool closed) override {
        owner_.Record("onDesignerWindowClosed", false);
        owner_.Inner()->onDesignerWindowClosed(closed);
    }
    void videoSettingsChanged(int width, int height, double rate, double aspect,
                              bool interlaced) override {
        owner_.Record("videoSettingsChanged", false);
        owner_.Inner()->videoSettingsChanged(width, height, rate, aspect, interlaced);
    }
    void projectChanged() override {
        owner_.Record("projectChanged", false);
        owner_.Inner()->projectChanged();
    }
    void variablesChanged() override {
        owner_.Record("variablesChanged", false);
        owner_.Inner()->variablesChanged();
    }

private:
    CheckingHost& owner_;
};

class CheckingHost::HostNamePart final : public ICindraHostName {
public:
    explicit HostNamePart(CheckingHost& owner) : owner_(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        owner_.Record("QueryInterface", false);
        return owner_.QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return owner_.AddRef(Part::HostName); }
    uint32_t Release() override { return owner_.Release(Part::HostName); }
    HRESULT GetHostName(char* buffer, unsigned int size) override {
        owner_.Record("GetHostName", false);
        // GetHostName belongs to another interface than the IQuorvelHost that Inner() gives, so
        // the call goes through TestHost, which implements both. The cast holds because the
        // constructor makes inner_ from a TestHost.
        return static_cast<TestHost*>(owner_.Inner())->GetHostName(buffer, size);
    }

private:
    CheckingHost& owner_;
};

class CheckingHost::CloseablePart final : public IQVCloseableHost {
public:
    explicit CloseablePart(CheckingHost& owner) : owner_(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        owner_.Record("QueryInterface", false);
        return owner_.QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return owner_.AddRef(Part::Closeable); }
    uint32_t Release() override { return owner_.Release(Part::Closeable); }
    void quitApp() override {
        owner_.Record("quitApp", true);
        static_cast<TestHost*>(owner_.Inner())->quitApp();
    }

private:
    CheckingHost& owner_;
};

class CheckingHost::CustomInitPart final : public IQVCustomInitHost {
public:
    explicit CustomInitPart(CheckingHost& owner) : owner_(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        owner_.Record("QueryInterface", false);
        return owner_.QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return owner_.AddRef(Part::CustomInit); }
    uint32_t Release() override { return owner_.Release(Part::CustomInit); }
    bool IsHideUIOnStart() override {
        owner_.Record("IsHideUIOnStart", false);
        return static_cast<TestHost*>(owner_.Inner())->IsHideUIOnStart();
    }

private:
    CheckingHost& owner_;
};

namespace {

// Indexed by Part, so the order must follow the enum.
constexpr const char* kPartNames[] = {"IQuorvelHost", "ICindraHostName", "IQVCloseableHost",
                                      "IQVCustomInitHost"};

// Calls come out in name order, since a std::map iterates by key: two AddRef and one Release give
// "AddRef x2, Release x1". An empty map gives "".
std::string Listed(const std::map<std::string, int>& calls) {
    std::string text;
    for (const auto& [name, count] : calls)
        text += (text.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    return text;
}

} // namespace

CheckingHost::CheckingHost(zb::appkit::QuitRequest& quitFlag, bool hideUIOnStart)
    : inner_(nullptr), hostPart_(new HostPart(*this)), hostNamePart_(new HostNamePart(*this)),
      closeablePart_(new CloseablePart(*this)), customInitPart_(new CustomInitPart(*this)) {
    TestHost* host = new TestHost(quitFlag, hideUIOnStart);
    // inner_ receives the one reference that the destructor gives back.
    host->QueryInterface(IID_QuorvelHost, reinterpret_cast<void**>(&inner_));
}

CheckingHost::~CheckingHost() {
    inner_->Release();
    delete hostPart_;
    delete hostNamePart_;
    delete closeablePart_;
    delete customInitPart_;
}

IQuorvelHost* CheckingHost::Host() {
    return hostPart_;
}

IZbUnknown* CheckingHost::PartPointer(Part part) {
    switch (part) {
    case Part::Host:
        return hostPart_;
    case Part::HostName:
        return hostNamePart_;
    case Part::Closeable:
        return closeablePart_;
    default:
        return customInitPart_;
    }
}

HRESULT CheckingHost::QueryInterface(const GUID& iid, void** out) {
    // TestHost decides which identifiers the host answers, and with which interface.
    void* answer = nullptr;
    const HRESULT result = inner_->QueryInterface(iid, &answer);
    if (answer == nullptr) {
        *out = nullptr;
        return result;
    }
    // The TestHost's interfaces are separate base subobjects at different addresses, so comparing
    // the answer with them tells which one was meant. An answer that matches none of the three
    // below is taken as IQuorvelHost.
    TestHost* const host = static_cast<TestHost*>(inner_);
    Part part = Part::Host;
    if (answer == static_cast<ICindraHostName*>(host))
        part = Part::HostName;
    else if (answer == static_cast<IQVCloseableHost*>(host))
        part = Part::Closeable;
    else if (answer == static_cast<IQVCustomInitHost*>(host))
        part = Part::CustomInit;
    // Gives back the reference the TestHost counted for this query; the engine's own is counted in
    // this layer.
    static_cast<IZbUnknown*>(answer)->Release();
    *out = PartPointer(part);
    AddRef(part);
    return result;
}

uint32_t CheckingHost::AddRef(Part part) {
    Record("AddRef", true);
    // For the engine's first reference total_ goes from 0 to 1 and the result is 2.
    references_[static_cast<int>(part)].fetch_add(1);
    // The count includes the launcher's own reference.
    return static_cast<uint32_t>(total_.fetch_add(1) + 2);
}

uint32_t CheckingHost::Release(Part part) {
    Record("Release", true);
    references_[static_cast<int>(part)].fetch_sub(1);
    // fetch_sub returns the count before the subtraction, which equals the engine's remaining
    // references plus the launcher's one: with total_ at 1 it returns 1. One release too many
    // returns 0 and leaves total_ at -1.
    return static_cast<uint32_t>(total_.fetch_sub(1));
}

void CheckingHost::Record(const char* operation, bool threadSafe) {
    const bool otherThread = std::this_thread::get_id() != workerThread_;
    const bool late = tornDown_.load();
    // Calls on the worker thread before the teardown leave here without taking the lock.
    if (!otherThread && !late)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (otherThread) {
        ++otherThreadCalls_[operation];
        otherThreadUnsafeCalls_ = otherThreadUnsafeCalls_ || !threadSafe;
    }
    // A late call from another thread is counted in both maps.
    if (late)
        ++lateCalls_[operation];
}

std::string CheckingHost::ReferencesPerInterface() const {
    std::string text;
    for (int part = 0; part < static_cast<int>(Part::Count); ++part) {
        const int held = references_[part].load();
        // Parts are tested one by one, so opposite errors still show: one reference too many on
        // the first part and one too few on the third give "IQuorvelHost +1, IQVCloseableHost -1"
        // although total_ is 0. to_string supplies the minus sign.
        if (held != 0)
            text += (text.empty() ? "" : ", ") + std::string(kPartNames[part]) +
                    (held > 0 ? " +" : " ") + std::to_string(held);
    }
    return text;
}

std::string CheckingHost::CallsFromOtherThreads(bool& unsafe) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    unsafe = otherThreadUnsafeCalls_;
    return Listed(otherThreadCalls_);
}

std::string CheckingHost::CallsAfterTeardown() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Listed(lateCalls_);
}

} // namespace engine_check
