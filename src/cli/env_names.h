#pragma once

// The option descriptions name the variables by literal concatenation.
#include "base/variable_names.h"
