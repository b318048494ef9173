// The validator's report: one result per check, printed one line each with a summary line,
// and written as JUnit XML for continuous integration.
//
// A check passes, fails with a reason, or is skipped because a check it needs failed. A note
// may go with a pass (something the launcher tolerates, or that fails only under --strict).
// A check that this machine cannot run (the user-interface check without a display) is
// unavailable: reported as skipped, with its reason, it does not fail the run. The run has
// passed only when every other check passed.
#pragma once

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
};

class CheckReport {
public:
    void Add(CheckResult result) { results_.push_back(std::move(result)); }
    const std::vector<CheckResult>& Results() const { return results_; }
    bool AllPassed() const;
    // Whether the check `name` is in the report and passed.
    bool Passed(const std::string& name) const;

    // "PASS  name (note)", "FAIL  name: reason", "SKIP  name: reason" (skipped or
    // unavailable), then
    // "<bundle>: N checks, P passed, F failed, S skipped".
    void Print(std::FILE* out, const std::string& bundle) const;

    // False when the file cannot be written.
    bool WriteJUnit(const std::string& path, const std::string& bundle) const;

private:
    std::vector<CheckResult> results_;
};

} // namespace engine_check
