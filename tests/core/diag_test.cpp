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

// Notes quote servers' replies and file names: each stays one line.
TEST(Diag, EachLineIsEscapedToStayOneLine) {
    testing::internal::CaptureStderr();
    diag_line("[analytics] rejected: down\x1B[2J\r\nvelkin: forged");
    diag_lines(std::vector<std::string>{"[uninstall] a\nb", "[uninstall] \xC2\x9B" "c caf\xC3\xA9"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[analytics] rejected: down\\x1B[2J\\r\\nvelkin: forged\n"
              "[uninstall] a\\nb\n"
              "[uninstall] \\xC2\\x9Bc caf\xC3\xA9\n");
}

}  // namespace
}  // namespace velkin
