// Checks that need a process where nothing ran before them: SDL not yet started by another test,
// and the process's arguments known. The test framework starts a new process of the test program
// for the running test alone, with its own options only; the check runs there, and any failure of
// it fails the test in this one, which shows its messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The failures of the check so far, written where this test reads the new process's output (the
// framework prints nothing there).
inline bool report_new_process_failures() {
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() != nullptr ? part.file_name() : "?",
                         part.line_number(), part.message());
    }
    return result.Failed();
}

template <typename Check>
void expect_in_new_process(Check check) {
    // The new process runs the program again from the start; "fast" would only fork this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            check();
            std::fflush(stdout);
            std::_Exit(report_new_process_failures() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
