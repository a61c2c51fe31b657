#include "support/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using support::Code;
using support::Result;
using support::Status;

Result<std::unique_ptr<int>> parse(const std::string& text)
{
    if (text.empty()) {
        return Status(Code::invalid_input, "empty");
    }
    return std::make_unique<int>(std::stoi(text));
}

TEST(Status, SuccessAndFailureCarryTheirCodeAndMessage)
{
    const Status fine;
    EXPECT_TRUE(fine.ok());
    EXPECT_EQ(fine.code(), Code::ok);

    const Status busy(Code::busy, "database is locked");
    EXPECT_FALSE(busy.ok());
    EXPECT_EQ(busy.code(), Code::busy);
    EXPECT_EQ(busy.message(), "database is locked");

    // A failure made with the success code still fails.
    const Status odd(Code::ok, "odd");
    EXPECT_FALSE(odd.ok());
}

TEST(Status, CodeNames)
{
    const std::pair<Code, std::string_view> cases[] = { { Code::ok, "ok" }, { Code::not_found, "not found" },
        { Code::busy, "busy" }, { Code::read_only, "read-only" }, { Code::full, "full" },
        { Code::corrupt, "corrupt" }, { Code::invalid_input, "invalid input" },
        { Code::unsupported, "unsupported" }, { Code::io, "I/O" } };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(support::code_name(code), name);
    }
}

TEST(Result, HoldsAValueOrAFailure)
{
    auto seven = parse("7");
    ASSERT_TRUE(seven.ok());
    EXPECT_EQ(**seven, 7);
    const std::unique_ptr<int> taken = std::move(seven).value();
    EXPECT_EQ(*taken, 7);

    auto empty = parse("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.code(), Code::invalid_input);
    EXPECT_EQ(empty.message(), "empty");
    const Status passed_on = std::move(empty).status();
    EXPECT_EQ(passed_on.message(), "empty");

    // A success handed where a failure is due becomes a failure, never a result without a value.
    const Result<int> none { Status() };
    EXPECT_FALSE(none.ok());
}

#ifndef NDEBUG
using StatusDeathTest = ::testing::Test;

TEST_F(StatusDeathTest, AFailureNobodyLookedAtEndsTheProgram)
{
    EXPECT_DEATH({ const Status lost(Code::io, "disk gone"); }, "nobody looked at: disk gone");
    EXPECT_DEATH({ auto lost = parse(""); }, "empty");
    EXPECT_DEATH(
        {
            Status first(Code::full, "first");
            first = Status(); // overwritten unseen
        },
        "first");

    // Looked at, moved on or dropped on purpose: no complaint.
    {
        const Status seen(Code::io, "seen");
        EXPECT_FALSE(seen.ok());
        Status moved(Code::io, "moved");
        const Status target = std::move(moved);
        EXPECT_EQ(target.code(), Code::io);
        Status(Code::busy, "dropped").ignore();
    }
}
#endif

} // namespace
