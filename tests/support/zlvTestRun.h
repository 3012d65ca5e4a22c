// The end of both test main()s: GoogleTest's run, and its verdict.
#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdio>

namespace zlvtest {

// Runs every test. Under ZLV_TESTS_NO_SKIP (set by scripts/test) a skipped
// test fails the program: the test command installs every part a test
// needs, so a test that skips there names something that went wrong.
inline int runAllTests() {
    const int result = RUN_ALL_TESTS();
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (result == 0 && skipped > 0 && qEnvironmentVariableIsSet("ZLV_TESTS_NO_SKIP")) {
        std::fprintf(stderr,
                     "%d test(s) skipped under ZLV_TESTS_NO_SKIP: a skip is a failure here\n",
                     skipped);
        return 1;
    }
    return result;
}

}  // namespace zlvtest
