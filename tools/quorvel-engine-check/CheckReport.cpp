#include "CheckReport.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <sstream>

namespace engine_check {
namespace {

using JsonDocument = nlohmann::ordered_json;

struct Counts {
    size_t passed = 0, failed = 0, skipped = 0;
    size_t unavailable = 0; // among the skipped
    double seconds = 0;
};

Counts Count(const std::vector<CheckResult>& results) {
    Counts counts;
    for (const CheckResult& result : results) {
        counts.seconds += result.seconds;
        if (result.outcome == Outcome::Passed)
            ++counts.passed;
        else if (result.outcome == Outcome::Failed)
            ++counts.failed;
        else
            ++counts.skipped;
        if (result.outcome == Outcome::Unavailable)
            ++counts.unavailable;
    }
    return counts;
}

// Gives three decimals, so 0.0126 becomes "0.013".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed:
        return "passed";
    case Outcome::Failed:
        return "failed";
    case Outcome::Skipped:
        return "skipped";
    case Outcome::Unavailable:
        return "unavailable";
    }
    return "skipped";
}

// Failed before skipped before passed: what a check's repetitions add up to.
int Weight(Outcome outcome) {
    return outcome == Outcome::Failed        ? 3
           : outcome == Outcome::Skipped     ? 2
           : outcome == Outcome::Unavailable ? 1
                                             : 0;
}

} // namespace

bool CheckReport::AllPassed() const {
    const Counts counts = Count(results_);
    return !results_.empty() && counts.failed == 0 && counts.skipped == counts.unavailable;
}

// The first result of that name decides, and a name that was never added counts as not passed.
bool CheckReport::Passed(const std::string& name) const {
    for (const CheckResult& result : results_)
        if (result.name == name)
            return result.outcome == Outcome::Passed;
    return false;
}

std::string CheckReport::FirstFailure() const {
    for (const CheckResult& result : results_)
        if (result.outcome == Outcome::Failed)
            return result.name;
    return "";
}

CheckReport CheckReport::Combine(const CheckReport& once,
                                 const std::vector<CheckReport>& repetitions,
                                 const CheckSelection& selection) {
    std::vector<CheckResult> combined = once.results_;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < combined.size(); ++i)
        index.emplace(combined[i].name, i);
    for (size_t repetition = 0; repetition < repetitions.size(); ++repetition) {
        for (const CheckResult& result : repetitions[repetition].results_) {
            const auto [at, added] = index.emplace(result.name, combined.size());
            CheckResult tagged = result;
            if (repetitions.size() > 1 && result.outcome != Outcome::Passed &&
                result.outcome != Outcome::Unavailable)
                tagged.detail += " (repetition " + std::to_string(repetition + 1) + " of " +
                                 std::to_string(repetitions.size()) + ")";
            if (added) {
                combined.push_back(std::move(tagged));
                continue;
            }
            CheckResult& kept = combined[at->second];
            const double seconds = kept.seconds + result.seconds;
            if (Weight(result.outcome) > Weight(kept.outcome))
                kept = std::move(tagged);
            kept.seconds = seconds;
        }
    }
    CheckReport report;
    for (const CheckResult& result : combined) {
        if (!selection.Chooses(result.name))
            continue;
        CheckResult chosen = result;
        if (chosen.outcome == Outcome::Skipped && !chosen.cause.empty() &&
            !selection.Chooses(chosen.cause))
            if (const auto cause = index.find(chosen.cause); cause != index.end())
                chosen.detail += " (" + chosen.cause + ": " + combined[cause->second].detail + ")";
        report.Add(std::move(chosen));
    }
    return report;
}

void CheckReport::Print(std::FILE* out, const RunFacts& facts) const {
    if (facts.seed == 0)
        std::fprintf(out, "seed 0 (the launcher's own order; --seed N shuffles it)\n");
    else
        std::fprintf(out, "seed %u (--seed %u runs the same order again)\n",
                     static_cast<unsigned>(facts.seed), static_cast<unsigned>(facts.seed));
    for (const CheckResult& result : results_) {
        if (result.outcome == Outcome::Passed)
            std::fprintf(out, "PASS  %s%s%s%s\n", result.name.c_str(),
                         result.detail.empty() ? "" : " (", result.detail.c_str(),
                         result.detail.empty() ? "" : ")");
        else
            std::fprintf(out, "%s  %s: %s\n", result.outcome == Outcome::Failed ? "FAIL" : "SKIP",
                         result.name.c_str(), result.detail.c_str());
    }
    const Counts counts = Count(results_);
    std::fprintf(out, "%s: %zu checks, %zu passed, %zu failed, %zu skipped", facts.bundle.c_str(),
                 results_.size(), counts.passed, counts.failed, counts.skipped);
    if (facts.repeat > 1)
        std::fprintf(out, "; each run of the engine made %d times", facts.repeat);
    std::fputc('\n', out);
    std::fflush(out);
}

std::string CheckReport::Json(const RunFacts& facts) const {
    const Counts counts = Count(results_);
    JsonDocument document;
    document["bundle"] = facts.bundle;
    document["seed"] = facts.seed;
    document["repeat"] = facts.repeat;
    JsonDocument checks = JsonDocument::array();
    for (const CheckResult& result : results_)
        checks.push_back({{"name", result.name},
                          {"outcome", OutcomeName(result.outcome)},
                          {"detail", result.detail},
                          {"seconds", result.seconds}});
    document["checks"] = std::move(checks);
    document["counts"] = {{"checks", results_.size()},
                          {"passed", counts.passed},
                          {"failed", counts.failed},
                          {"skipped", counts.skipped}};
    document["passed"] = AllPassed();
    // Bytes that are not UTF-8 (a path, a loader's message) are replaced, never a reason to fail.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string CheckReport::JUnit(const RunFacts& facts) const {
    const Counts counts = Count(results_);
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node suites = document.append_child("testsuites");
    suites.append_attribute("name") = "quorvel-engine-check";
    pugi::xml_node suite = suites.append_child("testsuite");
    suite.append_attribute("name") = facts.bundle.c_str();
    suite.append_attribute("tests") = results_.size();
    suite.append_attribute("failures") = counts.failed;
    suite.append_attribute("errors") = 0;
    suite.append_attribute("skipped") = counts.skipped;
    suite.append_attribute("time") = Seconds(counts.seconds).c_str();
    pugi::xml_node properties = suite.append_child("properties");
    for (const auto& [name, value] :
         {std::pair<const char*, std::string>{"seed", std::to_string(facts.seed)},
          {"repeat", std::to_string(facts.repeat)}}) {
        pugi::xml_node property = properties.append_child("property");
        property.append_attribute("name") = name;
        property.append_attribute("value") = value.c_str();
    }
    for (const CheckResult& result : results_) {
        pugi::xml_node testCase = suite.append_child("testcase");
        testCase.append_attribute("classname") = "quorvel-engine-check";
        testCase.append_attribute("name") = result.name.c_str();
        testCase.append_attribute("time") = Seconds(result.seconds).c_str();
        if (result.outcome == Outcome::Failed)
            testCase.append_child("failure").append_attribute("message") = result.detail.c_str();
        else if (result.outcome == Outcome::Skipped || result.outcome == Outcome::Unavailable)
            testCase.append_child("skipped").append_attribute("message") = result.detail.c_str();
        else if (!result.detail.empty())
            testCase.append_child("system-out").text() = result.detail.c_str();
    }
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

} // namespace engine_check
