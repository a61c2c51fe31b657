#include "support/shared_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace support {
namespace {

// A library opened when a run needs it says which library or which of its functions is missing.
TEST(SharedLibrary, NamesWhatIsMissing)
{
    SharedLibrary absent("libhandset_no_such_library.so.0");
    EXPECT_EQ(absent.status().code(), Code::not_found);
    EXPECT_EQ(absent.status().message().rfind("libhandset_no_such_library.so.0 cannot be loaded: ", 0), 0U)
        << absent.status().message();
    std::size_t (*length)(const char*) = nullptr;
    EXPECT_FALSE(absent.bind(length, "strlen"));

    SharedLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.status().ok()) << libc.status().message();
    ASSERT_TRUE(libc.bind(length, "strlen"));
    EXPECT_EQ(length("four"), 4U);
    EXPECT_TRUE(libc.status().ok());
    void (*missing)() = nullptr;
    EXPECT_FALSE(libc.bind(missing, "handset_no_such_function"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(libc.status().code(), Code::unsupported);
    EXPECT_EQ(libc.status().message(), "libc.so.6 cannot be used: it has no handset_no_such_function");
}

} // namespace
} // namespace support
