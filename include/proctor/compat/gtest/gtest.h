#pragma once
// Where <gtest/gtest.h> leads a suite linked with proctor::gtest.
#include "proctor/gtest.h"
