// Test support: a run state loaded from bytes and planned, released at the end
// of the test.
#pragma once

#include <string>

#include "api/run_state.h"

namespace qtest {

struct PlannedRun {
  quorvel::fl_state st{};
  PlannedRun() = default;
  PlannedRun(const PlannedRun&) = delete;
  PlannedRun& operator=(const PlannedRun&) = delete;
  ~PlannedRun() { quorvel::fl_free(&st); }
};

// Loads the PDF bytes into run->st and runs the steps up to the plan in the
// given mode. Returns 0, or -1 with the last-error text set.
int plan_bytes(const std::string& pdf, int mode, PlannedRun* run);

}  // namespace qtest
