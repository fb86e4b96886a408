// Survived problems on standard error: one line, or several written together.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diag.hpp"

namespace velkin {
namespace {

TEST(Diag, LinesEndInALineBreakAndNoLinesWriteNothing) {
    testing::internal::CaptureStderr();
    diag_line("[uninstall] one");
    diag_lines(std::vector<std::string>{"[uninstall] two", "[uninstall] three"});
    diag_lines({});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[uninstall] one\n[uninstall] two\n[uninstall] three\n");
}

}  // namespace
}  // namespace velkin
