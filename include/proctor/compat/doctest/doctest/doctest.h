#pragma once
// Where <doctest/doctest.h> leads a suite built with proctor::doctest.
#include "proctor/doctest.h"
