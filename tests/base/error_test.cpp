#include "base/error.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

const Error ErrNoRows = New("no rows");

TEST(Error, EmptyMeansNone) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Message(), "");
  EXPECT_FALSE(Wrap("db.get", e));
}

TEST(Error, WrapBuildsLabelChain) {
  Error e = Wrap("rm.sort", Wrap("db.exec", New("timeout")));
  EXPECT_EQ(e.Message(), "rm.sort: db.exec: timeout");
  EXPECT_EQ(e.Text(), "rm.sort");
  EXPECT_EQ(e.Unwrap().Message(), "db.exec: timeout");
}

TEST(Error, IsFindsSentinelThroughWraps) {
  Error e = Wrap("outer", Wrap("inner", ErrNoRows));
  EXPECT_TRUE(Is(e, ErrNoRows));
  EXPECT_FALSE(Is(e, New("no rows")));  // same text, other error
  EXPECT_FALSE(Is(Error(), ErrNoRows));
}

TEST(Error, WrapAsKeepsTheCauseAndStandsForTheSentinel) {
  const Error cause = New("connection lost");
  Error e = Wrap("db.exec", WrapAs(ErrNoRows, cause));
  EXPECT_EQ(e.Message(), "db.exec: no rows: connection lost");
  EXPECT_TRUE(Is(e, ErrNoRows));
  EXPECT_TRUE(Is(e, cause));
  EXPECT_FALSE(WrapAs(ErrNoRows, Error()));
}

}  // namespace
}  // namespace tessaro::base
