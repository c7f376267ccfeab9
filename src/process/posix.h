#pragma once

#include "base/result.h"

namespace proctor {

/// dup2(from, to), retried when interrupted.
Result<void> redirect(int from, int to);

}  // namespace proctor
