/*
 * Passes once Zalvo.h compiles and the test program links and starts.
 */
#include <gtest/gtest.h>

#include "Zalvo.h"

TEST(Smoke, Builds) { SUCCEED(); }
