// Whether a file's name can be recorded so that the uninstall's reading of
// the record names that file again.

#include "installs/records/tracked_paths.hpp"

#include <gtest/gtest.h>

namespace velkin::installs {
namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

TEST(TrackedPaths, ANameIsRecordedOnlyWhenItReadsBackToItsOwnBytes) {
    const std::string not_utf8 = "\xFF\xFE-caf\xE9.ini";
    const std::string lossy = "\xEF\xBF\xBD\xEF\xBF\xBD-caf\xEF\xBF\xBD.ini";  // as the record's text would hold it
    struct Case {
        std::string tracked, on_disk;
        const char* why;  // nullptr: recorded as it is
    } cases[] = {
        {"mod/bin/64bit/mod.dll", "mod/bin/64bit/mod.dll", nullptr},
        {"mod/data/line\nbreak.ini", "mod/data/line\nbreak.ini", nullptr},
        {"mod/data/caf\xC3\xA9 \xE2\x82\xAC.ini", "mod/data/caf\xC3\xA9 \xE2\x82\xAC.ini", nullptr},
        {"mod/data/" + lossy, "mod/data/" + lossy, nullptr},  // U+FFFD is a name like any other
        {"mod/data/" + lossy, "mod/data/" + not_utf8, "has a name that is not valid UTF-8"},
        {"mod/data/" + not_utf8, "mod/data/" + not_utf8, "has a name that is not valid UTF-8"},
        {"data/x\\y", "data/x\\y",
         "has a backslash in its name, which the record would read as a folder separator"},
        {"data/x/y", "data/x\\y",  // as the scan shows it
         "has a backslash in its name, which the record would read as a folder separator"},
        {"C:x/a.dll", "C:x/a.dll",
         "starts like a Windows drive (\"C:\"), which the record would not read as a path below its folder"},
        {"Cx:/a.dll", "Cx:/a.dll", nullptr},  // only a letter and a colon make a drive
        {"/abs/a.dll", "a.dll", "has a name the record would read as another path"},
        {"mod/a.dll", "mod/b.dll", "has a name the record would read as another path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(escaped_path(c.on_disk));
        const auto why = unrecordable_reason(c.tracked, c.on_disk);
        EXPECT_EQ(why.value_or("recorded"), c.why ? c.why : "recorded");
        // A name it records is one the uninstall reads back whole.
        TrackedPathForm form;
        const auto parts = split_tracked_path(c.tracked, form);
        if (!why) {
            ASSERT_TRUE(parts);
            EXPECT_EQ(form, TrackedPathForm::Relative);
            EXPECT_EQ(joined(*parts), c.on_disk);
        }
    }
}

TEST(TrackedPaths, MessagesShowTheBytesAName) {
    EXPECT_EQ(escaped_path("move-transition/data/\xFF\xFE-caf\xE9.ini"), "move-transition/data/\\xFF\\xFE-caf\\xE9.ini");
    EXPECT_EQ(escaped_path("a\nb\tc\rd\x01\x7F"), "a\\nb\\tc\\rd\\x01\\x7F");
    EXPECT_EQ(escaped_path("caf\xC3\xA9/x\\y"), "caf\xC3\xA9/x\\y");
    EXPECT_EQ(escaped_path("cut \xC3"), "cut \\xC3");
    EXPECT_EQ(unrecordable_text("file", "d/\xFF", "has a name that is not valid UTF-8"),
              "the file \"d/\\xFF\" has a name that is not valid UTF-8, so Velkin's install record could not name it "
              "exactly and an uninstall could not remove it");
}

}  // namespace
}  // namespace velkin::installs
