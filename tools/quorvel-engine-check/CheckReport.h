// The validator's report: one result per check, printed one line each with a summary line, or
// as one JSON document, and written as JUnit XML for continuous integration.
//
// A check passes, fails with a reason, or is skipped because a check it needs failed. A note
// may go with a pass (something the launcher tolerates, or that fails only under --strict).
// A check that this machine cannot run (the user-interface check without a display) is
// unavailable: reported as skipped, with its reason, it does not fail the run. The run has
// passed only when every other check passed.
#pragma once

#include "CheckList.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace engine_check {

enum class Outcome { Passed, Failed, Skipped, Unavailable };

struct CheckResult {
    std::string name; // stable, for scripts and JUnit: "layout", "factory-export", ...
    Outcome outcome = Outcome::Skipped;
    std::string detail; // the reason of a failure or skip, a note for a pass; may be empty
    double seconds = 0;
    // For a skip: the check whose failure it follows, so that its reason can be told where
    // that check is not reported.
    std::string cause = {};
};

// What the report says of the run beside its checks.
struct RunFacts {
    std::string bundle;
    uint32_t seed = 0;
    int repeat = 1;
};

class CheckReport {
public:
    void Add(CheckResult result) { results_.push_back(std::move(result)); }
    const std::vector<CheckResult>& Results() const { return results_; }
    bool AllPassed() const;
    // Whether the check `name` is in the report and passed.
    bool Passed(const std::string& name) const;
    // The first check of the report that failed, or "".
    std::string FirstFailure() const;

    // One report of the checks that `selection` chooses: those made once (the bundle's), then
    // those of the repetitions, in the first one's order. A check failed when it failed in any
    // repetition (with that repetition's reason, and which it was), else was skipped when it was
    // skipped in any, else passed. A skip whose cause is not chosen gives that cause's reason.
    static CheckReport Combine(const CheckReport& once, const std::vector<CheckReport>& repetitions,
                               const CheckSelection& selection);

    // "seed N (...)", then "PASS  name (note)", "FAIL  name: reason", "SKIP  name: reason"
    // (skipped or unavailable), then
    // "<bundle>: N checks, P passed, F failed, S skipped" (with the repetitions when several).
    void Print(std::FILE* out, const RunFacts& facts) const;

    // The report as one JSON document: bundle, seed, repeat, each check with its outcome
    // ("passed", "failed", "skipped", "unavailable"), detail and seconds, the counts and
    // whether the run passed.
    std::string Json(const RunFacts& facts) const;

    // The report as a JUnit XML document, the seed among the suite's properties.
    std::string JUnit(const RunFacts& facts) const;

private:
    std::vector<CheckResult> results_;
};

} // namespace engine_check
