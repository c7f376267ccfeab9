/*
 * Finds a variable's table row by using its enumerator as the index.
 */
#include "base/variables.h"

namespace proctor {

const VariableInfo& variable_info(Variable id) { return kVariables[static_cast<std::size_t>(id)]; }

}  // namespace proctor
