#include "CheckReport.h"

#include <pugixml.hpp>

#include <cstdio>

namespace engine_check {
namespace {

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

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

bool CheckReport::AllPassed() const {
    const Counts counts = Count(results_);
    return !results_.empty() && counts.failed == 0 && counts.skipped == counts.unavailable;
}

bool CheckReport::Passed(const std::string& name) const {
    for (const CheckResult& result : results_)
        if (result.name == name)
            return result.outcome == Outcome::Passed;
    return false;
}

void CheckReport::Print(std::FILE* out, const std::string& bundle) const {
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
    std::fprintf(out, "%s: %zu checks, %zu passed, %zu failed, %zu skipped\n", bundle.c_str(),
                 results_.size(), counts.passed, counts.failed, counts.skipped);
    std::fflush(out);
}

bool CheckReport::WriteJUnit(const std::string& path, const std::string& bundle) const {
    const Counts counts = Count(results_);
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node suites = document.append_child("testsuites");
    suites.append_attribute("name") = "quorvel-engine-check";
    pugi::xml_node suite = suites.append_child("testsuite");
    suite.append_attribute("name") = bundle.c_str();
    suite.append_attribute("tests") = results_.size();
    suite.append_attribute("failures") = counts.failed;
    suite.append_attribute("errors") = 0;
    suite.append_attribute("skipped") = counts.skipped;
    suite.append_attribute("time") = Seconds(counts.seconds).c_str();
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
    return document.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8);
}

} // namespace engine_check
