#pragma once

#include "base/result.h"
#include "run/runner.h"

namespace proctor {

/// run_tests for a plan that runs in worker processes.
Result<RunEnd> run_in_workers(const RunPlan& plan, RunObserver& observer);

/// run_tests for a plan that runs in this process.
Result<RunEnd> run_in_process(const RunPlan& plan, RunObserver& observer);

}  // namespace proctor
