// Runs each scenario of the engine in a child process of its own, so that a crashing or
// hanging engine cannot take the validator down, and turns what the child reported into check
// results.
//
// Each step the child announces has its own time limit: a child silent for longer is killed
// and the step is reported as a hang. A child that dies of a signal is reported as a crash in
// the step it was in, with the signal's name; one that ends before judging its checks, as an
// early exit with its status. Checks the child never reached are skipped.
#pragma once

#include "CheckReport.h"
#include "ScenarioRun.h"

#include <vector>

namespace engine_check {

// The names of the checks `scenario` judges, in report order.
std::vector<std::string> ChecksOf(const Scenario& scenario);

// Runs `scenario` in a child and adds a result for each of its checks to `report`. True when
// every one of them passed.
bool RunInChild(const Scenario& scenario, const RunSettings& settings, CheckReport& report);

} // namespace engine_check
