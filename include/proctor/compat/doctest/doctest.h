#pragma once
// Where <doctest.h> leads a suite built with proctor::doctest.
#include "proctor/doctest.h"
