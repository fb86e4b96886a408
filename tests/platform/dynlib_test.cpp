/*
 * Checks DynLib against a library name that cannot be found and against the system zlib. A failed
 * load keeps the loader's message naming the library, and bind then returns false and leaves the
 * pointer null. Binding several name and pointer pairs in one call succeeds only if every symbol
 * resolves.
 */
#include "platform/dynlib.hpp"

#include <gtest/gtest.h>

namespace velkin::platform {
namespace {

TEST(DynLib, MissingLibraryKeepsTheLoadersReason) {
    DynLib lib("libvelkin-absent.so.9");
    const char* (*fn)() = nullptr;
    EXPECT_FALSE(lib.loaded());
    EXPECT_FALSE(lib.bind("zlibVersion", fn));
    EXPECT_EQ(fn, nullptr);
    EXPECT_NE(lib.failure().find("libvelkin-absent.so.9"), std::string::npos) << lib.failure();
}

TEST(DynLib, BindsEveryNamedFunctionOrSaysOneIsMissing) {
    DynLib lib("libz.so.1");
    ASSERT_TRUE(lib.loaded()) << lib.failure();
    const char* (*version)() = nullptr;
    unsigned long (*crc32)(unsigned long, const unsigned char*, unsigned) = nullptr;
    ASSERT_TRUE(lib.bind("zlibVersion", version, "crc32", crc32));
    EXPECT_TRUE(lib.failure().empty());
    EXPECT_EQ(version()[0], '1');
    EXPECT_EQ(crc32(0, reinterpret_cast<const unsigned char*>("abc"), 3), 0x352441c2ul);

    void (*absent)() = nullptr;
    // One missing name fails the whole call, and failure() then carries a fixed sentence instead
    // of the loader's text.
    EXPECT_FALSE(lib.bind("zlibVersion", version, "velkin_no_such_function", absent));
    EXPECT_EQ(lib.failure(), "libz.so.1 lacks a function this program needs");
}

}  // namespace
}  // namespace velkin::platform
