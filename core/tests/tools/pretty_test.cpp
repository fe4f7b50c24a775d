#include "pretty.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(Pretty, Empty) { EXPECT_EQ(pretty::print(TokenSlice()), ""); }

}  // namespace
}  // namespace quorvel
