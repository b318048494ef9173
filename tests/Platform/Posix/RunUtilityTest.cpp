/*
 * Checks RunUtility, which starts a program by its path and reports true only for a normal exit
 * with status zero. A table of cases covers the ways a program can end or fail to start; the
 * single tests cover argument passing, signal state, the replaceable runner and failing system
 * calls. Runner and system-call replacements last as long as their guard objects, whereas the
 * signal test has to restore the state it changes by itself.
 */
#include "Platform/Posix/RunUtility.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

using zb::posix::RunUtility;
using zb::posix::ScopedUtilityRunnerForTesting;

struct ExitCase {
    const char* name;
    const char* utility;
    std::vector<const char*> arguments;
    bool succeeds;
};

// gtest finds this function through the type's namespace and prints the case's name in its
// messages.
void PrintTo(const ExitCase& exitCase, std::ostream* out) {
    *out << exitCase.name;
}

class RunUtilityExit : public testing::TestWithParam<ExitCase> {};

// RunUtility takes an initializer list; the cases hold at most three arguments.
bool RunWithArguments(const char* utility, const std::vector<const char*>& a) {
    // The length of an initializer list is fixed in the source, so each count needs its own call.
    // The last branch reads exactly three elements; a fourth would be dropped without notice.
    switch (a.size()) {
    case 0:
        return RunUtility(utility, {});
    case 1:
        return RunUtility(utility, {a[0]});
    case 2:
        return RunUtility(utility, {a[0], a[1]});
    default:
        return RunUtility(utility, {a[0], a[1], a[2]});
    }
}

TEST_P(RunUtilityExit, SucceedsExactlyOnANormalExitWithStatusZero) {
    EXPECT_EQ(GetParam().succeeds, RunWithArguments(GetParam().utility, GetParam().arguments));
}

// "true" would be found by a search of PATH, so its failure shows that none is made. NullArgument
// names a utility that succeeds, so the null itself must cause the refusal. The row names become
// part of the test names, where gtest accepts only unique names of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunUtilityExit,
    testing::Values(ExitCase{"StatusZero", "/bin/true", {}, true},
                    ExitCase{"StatusOne", "/bin/false", {}, false},
                    ExitCase{"OtherStatus", "/bin/sh", {"-c", "exit 3"}, false},
                    ExitCase{"EndedBySignal", "/bin/sh", {"-c", "kill -KILL $$"}, false},
                    ExitCase{"MissingUtility", "/nonexistent/utility", {}, false},
                    ExitCase{"NotExecutable", "/etc/passwd", {}, false},
                    ExitCase{"RelativePathIsNotLookedUpInPath", "true", {}, false},
                    ExitCase{"NullUtility", nullptr, {}, false},
                    ExitCase{"NullArgument", "/bin/true", {nullptr}, false}),
    [](const testing::TestParamInfo<ExitCase>& row) { return std::string(row.param.name); });

TEST(RunUtility, HandsEachArgumentOverVerbatimWithoutAShell) {
    // The "sh" passed after the script becomes $0, so the three texts behind it are $1 to $3. The
    // single quotes around $HOME in the script keep it literal; an expansion on the way would
    // break the comparison.
    const char* script = "test $# -eq 3 && test \"$1\" = 'a b;c' && test \"$2\" = '$HOME' && "
                         "test \"$3\" = \"$(printf '\\nx')\"";
    // "\n" at the start survives: $(...) strips only trailing newlines.
    EXPECT_TRUE(RunUtility("/bin/sh", {"-c", script, "sh", "a b;c", "$HOME", "\nx"}));
    // These are three arguments as well, so the count passes and the comparison of "a" with "a
    // b;c" fails. It shows that the script can tell a different split apart.
    EXPECT_FALSE(RunUtility("/bin/sh", {"-c", script, "sh", "a", "b;c", "$HOME"}));
}

// A caller that blocks and ignores SIGTERM (as a process taking its signals through signalfd
// does) must not pass that on: the utility can still be ended by the signal.
TEST(RunUtility, UtilityStartsWithDefaultSignalHandling) {
    sigset_t term, previousMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &term, &previousMask));
    struct sigaction ignore = {}, previousAction;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGTERM, &ignore, &previousAction));

    // If the shell inherited the blocked or ignored signal, it would run on to "exit 0" and the
    // result would be true.
    const bool survived = RunUtility("/bin/sh", {"-c", "kill -TERM $$; exit 0"});

    // The action belongs to the process and the mask to this thread, so later tests would inherit
    // both if they were not put back.
    sigaction(SIGTERM, &previousAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    EXPECT_FALSE(survived);
}

TEST(RunUtility, TestRunnerReceivesTheArgumentVectorAndNothingRuns) {
    std::vector<std::vector<std::string>> outer, inner;
    {
        // The runner's answer becomes RunUtility's result. It is the opposite of what each named
        // program would give, so a program that really ran would be noticed.
        ScopedUtilityRunnerForTesting recordOuter([&](const std::vector<std::string>& argv) {
            outer.push_back(argv);
            return true;
        });
        EXPECT_TRUE(RunUtility("/bin/false", {"-x", "a b"}));
        {
            ScopedUtilityRunnerForTesting recordInner([&](const std::vector<std::string>& argv) {
                inner.push_back(argv);
                return false;
            });
            EXPECT_FALSE(RunUtility("/bin/true", {}));
        }
        // The end of the inner scope brings the outer runner back, which is why it records two
        // calls and the inner one only one.
        EXPECT_TRUE(RunUtility("/bin/false", {}));
    }
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"/bin/false", "-x", "a b"}, {"/bin/false"}}),
              outer);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"/bin/true"}}), inner);
    EXPECT_FALSE(RunUtility("/bin/false", {})); // the real utility again
}

// A start the system refuses fails; a wait that signals interrupt is made again until the
// utility's own status is known.
TEST(RunUtility, ARefusedStartFailsAndAnInterruptedWaitIsRepeated) {
    {
        zb::posix::ScopedSystemCallsForTesting seam;
        // posix_spawn returns its error number instead of -1, so EAGAIN is given as the result
        // too.
        zb::test::FailCalls(seam.Calls().posix_spawn, EAGAIN, EAGAIN);
        EXPECT_FALSE(RunUtility("/bin/true", {}));
    }
    zb::posix::ScopedSystemCallsForTesting seam;
    zb::test::FailCalls(seam.Calls().waitpid, pid_t(-1), EINTR, 0, 20);
    // The two utilities end differently, so an answer that ignored the child's status would fail
    // one of these expectations.
    EXPECT_TRUE(RunUtility("/bin/true", {}));
    EXPECT_FALSE(RunUtility("/bin/false", {}));
}

} // namespace
