/*
 * Picks the run mode from the plan and passes its result on unchanged.
 */
#include "run/runner.h"

#include "run/run_modes.h"

namespace proctor {

Result<RunEnd> run_tests(const RunPlan& plan, RunObserver& observer) {
  if (plan.in_process) return run_in_process(plan, observer);
  return run_in_workers(plan, observer);
}

}  // namespace proctor
