// SPDX-License-Identifier: GPL-3.0-or-later
// The result type: a value or a failure's text, never mistaken for each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "base/result.h"

using carrowick::Failure;
using carrowick::Result;

namespace {

// A text is a value of a Result<std::string>; only a Failure is a failure.
static_assert(!std::is_convertible_v<std::string, Failure>);
static_assert(std::is_convertible_v<const char*, Result<std::string>>);

Result<std::string> nameOf(int n) {
    if (n < 0) return Failure("cannot name " + std::to_string(n) + ": it is below zero");
    return std::to_string(n);
}

// Passes a failure on with the failing call's own words, and adds nothing when it worked.
Result<> check(int n) {
    const Result<std::string> name = nameOf(n);
    if (!name) return name.failure();
    return {};
}

TEST(Result, HoldsTheValueOrWhatFailedAndWhy) {
    const Result<std::string> seven = nameOf(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(*seven, "7");
    EXPECT_EQ(seven->size(), 1u);
    EXPECT_EQ(seven.error(), "");
    EXPECT_EQ(nameOf(-1).valueOr("none"), "none");

    const Result<std::string> failed = nameOf(-2);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "cannot name -2: it is below zero");

    EXPECT_TRUE(check(1));
    EXPECT_EQ(check(1).error(), "");
    EXPECT_EQ(check(-3).error(), "cannot name -3: it is below zero");
    // A failure whose text is empty is still a failure.
    EXPECT_FALSE(Result<>(Failure("")));
    EXPECT_FALSE(Result<int>(Failure("")));
}

TEST(Result, GivesUpAValueThatOnlyMoves) {
    Result<std::unique_ptr<int>> held = std::make_unique<int>(5);
    ASSERT_TRUE(held);
    const std::unique_ptr<int> taken = std::move(held).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 5);
}

}  // namespace
