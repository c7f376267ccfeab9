#pragma once
// Where <doctest.hpp> leads a suite built with proctor::doctest.
#include "proctor/doctest.h"
