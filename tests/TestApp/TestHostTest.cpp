/*
 * Exercises the host through its interface pointers, the way an engine reaches it. The host counts
 * its own references and deletes itself at zero, so the tests create it with new, balance each
 * successful query with a Release and do not delete it. Quit calls are observed through the
 * QuitRequest given at construction, which therefore has to outlive the host.
 */
#include "TestApp/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using zb::appkit::QuitRequest;

// A host as the launcher holds it: one reference, taken through IID_QuorvelHost.
class TestHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new host starts with a count of 0; the query on the next line gives it its first
        // reference.
        auto* host = new TestHost(quit_, /*hideUIOnStart=*/true);
        ASSERT_EQ(S_OK, host->QueryInterface(IID_QuorvelHost, reinterpret_cast<void**>(&host_)));
        ASSERT_EQ(static_cast<IQuorvelHost*>(host), host_);
    }
    void TearDown() override {
        // Null when a test has already released the last reference.
        if (host_ != nullptr)
            host_->Release();
    }

    // The cast from void* adjusts nothing, so the result is right only if the host stored the
    // pointer of exactly the interface asked for. The caller owns the reference.
    template <typename Interface>
    Interface* Query(const GUID& iid) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(S_OK, host_->QueryInterface(iid, &out));
        return static_cast<Interface*>(out);
    }

    QuitRequest quit_;
    IQuorvelHost* host_ = nullptr;
};

TEST_F(TestHostTest, EveryPartAnswersEveryIdentifierWithTheSamePointers) {
    auto* hostName = Query<ICindraHostName>(IID_CindraHostName);
    auto* closeable = Query<IQVCloseableHost>(IID_QVCloseableHost);
    auto* customInit = Query<IQVCustomInitHost>(IID_QVCustomInitHost);
    IZbUnknown* parts[] = {host_, hostName, closeable, customInit};
    const struct {
        const GUID* iid;
        void* expected;
    } answers[] = {
        {&IID_IUnknown, host_},
        {&IID_QuorvelHost, host_},
        {&IID_CindraHostName, hostName},
        {&IID_QVCloseableHost, closeable},
        {&IID_QVCustomInitHost, customInit},
    };
    // Four parts times five identifiers. Each reference is returned at once, so the count after
    // the loops is the same as before them.
    for (IZbUnknown* part : parts) {
        for (const auto& answer : answers) {
            void* out = nullptr;
            ASSERT_EQ(S_OK, part->QueryInterface(*answer.iid, &out));
            EXPECT_EQ(answer.expected, out);
            static_cast<IZbUnknown*>(out)->Release();
        }
        // Any other identifier, the engine's own among them, is refused and adds no reference.
        for (const GUID* refused : {&IID_QuorvelSourceProperties, &IID_QuorvelAppManager,
                                    &IID_CindraFileOperations, &IID_QuorvelOutputDevice}) {
            // Starts as a non-null pointer, so the null check shows that a refused query clears
            // the output.
            void* out = part;
            EXPECT_EQ(E_NOINTERFACE, part->QueryInterface(*refused, &out));
            EXPECT_EQ(nullptr, out);
        }
    }
    // Launcher reference + the three queried parts.
    EXPECT_EQ(5u, host_->AddRef());
    host_->Release();
    hostName->Release();
    closeable->Release();
    customInit->Release();
}

TEST_F(TestHostTest, UpperHalfOfData1TakesNoPartInTheComparison) {
    GUID widened = IID_QuorvelHost;
    // Data1 is wider than 32 bits here. Setting its upper half makes the identifier differ as a
    // whole, yet the query has to succeed.
    widened.Data1 |= 0xFFFFFFFF00000000ull;
    void* out = nullptr;
    ASSERT_EQ(S_OK, host_->QueryInterface(widened, &out));
    EXPECT_EQ(host_, out);
    host_->Release();
}

TEST_F(TestHostTest, AllPartsShareOneCountAndTheLastReleaseDestroysTheObject) {
    auto* closeable = Query<IQVCloseableHost>(IID_QVCloseableHost);
    auto* hostName = Query<ICindraHostName>(IID_CindraHostName);
    // The fixture's reference and the two queries make 3, and AddRef makes 4. The four releases,
    // through two different parts, then give 3, 2, 1 and 0.
    EXPECT_EQ(4u, closeable->AddRef());
    EXPECT_EQ(3u, hostName->Release());
    EXPECT_EQ(2u, hostName->Release());
    EXPECT_EQ(1u, closeable->Release());
    // The last reference goes through another part than the one that took it; the sanitizer
    // build reports the object if it is not freed here, or a use after free if it is too early.
    EXPECT_EQ(0u, hostName->Release());
    // Keeps TearDown from calling Release on the destroyed object.
    host_ = nullptr;
}

TEST_F(TestHostTest, GetHostNameCopiesAsStrncpyDoes) {
    auto* hostName = Query<ICindraHostName>(IID_CindraHostName);
    EXPECT_EQ(E_POINTER, hostName->GetHostName(nullptr, 64));

    // The filler makes untouched bytes visible: with a size of 4, the last four have to stay 'x'.
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(S_OK, hostName->GetHostName(small, 4));
    EXPECT_EQ("Quorxxxx", std::string(small, sizeof small)); // four characters, no NUL

    char large[64];
    std::memset(large, 'x', sizeof large);
    EXPECT_EQ(S_OK, hostName->GetHostName(large, sizeof large));
    EXPECT_STREQ("QuorvelStandalone", large);
    // The name has 17 characters, so bytes 17 to 63 have to be filled with NUL, not just the first
    // one after the name.
    for (size_t i = std::strlen("QuorvelStandalone"); i < sizeof large; ++i)
        EXPECT_EQ('\0', large[i]) << i;

    // Exactly the length of the name, which leaves no room for a NUL; the string below is
    // therefore built with an explicit length.
    char exact[17];
    EXPECT_EQ(S_OK, hostName->GetHostName(exact, sizeof exact));
    EXPECT_EQ("QuorvelStandalone", std::string(exact, sizeof exact));
    hostName->Release();
}

TEST_F(TestHostTest, WindowClosedAndQuitAppSetTheQuitRequestWhateverTheArgument) {
    EXPECT_FALSE(static_cast<TestHost*>(host_)->IsQuitRequested());
    // These four notifications must not request a quit. They come first because the request, once
    // set, would hide a wrong one.
    host_->onDesignerWindowClosed(true);
    host_->videoSettingsChanged(1920, 1080, 50.0, 16.0 / 9.0, false);
    host_->projectChanged();
    host_->variablesChanged();
    EXPECT_FALSE(quit_.IsRequested());
    host_->onMainWindowClosed(false);
    EXPECT_TRUE(quit_.IsRequested());

    // quit_ is already set, so quitApp needs a host with a fresh request to show its effect.
    QuitRequest other;
    auto* host = new TestHost(other, false);
    IQVCloseableHost* closeable = nullptr;
    ASSERT_EQ(S_OK,
              host->QueryInterface(IID_QVCloseableHost, reinterpret_cast<void**>(&closeable)));
    closeable->quitApp();
    EXPECT_TRUE(other.IsRequested());
    closeable->Release();
}

TEST(TestHost, IsHideUIOnStartIsTheFlagGivenAtConstruction) {
    QuitRequest quit;
    for (bool hide : {false, true}) {
        auto* host = new TestHost(quit, hide);
        IQVCustomInitHost* customInit = nullptr;
        ASSERT_EQ(S_OK, host->QueryInterface(IID_QVCustomInitHost,
                                             reinterpret_cast<void**>(&customInit)));
        EXPECT_EQ(hide, customInit->IsHideUIOnStart());
        // Drops the only reference, so each host is gone before the next one is made.
        customInit->Release();
    }
}

} // namespace
