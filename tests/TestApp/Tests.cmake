# Tests of the launcher (included from tests/CMakeLists.txt when the launcher is built).
zb_add_gtest(AppKitTest
    Platform/AppKit/ApplicationTest.cpp
    Platform/AppKit/MainBundleTest.cpp
    Platform/AppKit/ProcessTypeTest.cpp
    Platform/AppKit/RunLoopTest.cpp
    LIBRARIES ZbAppKit)
zb_add_gtest(TestHostTest
    TestApp/TestHostTest.cpp
    LIBRARIES QuorvelLauncherCore)
zb_add_gtest(EngineRunTest
    TestApp/EngineRunTest.cpp
    TestApp/FakeEngine.cpp
    LIBRARIES QuorvelLauncherCore)
zb_add_gtest(LaunchOptionsTest
    TestApp/LaunchOptionsTest.cpp
    LIBRARIES QuorvelLauncherCore)
