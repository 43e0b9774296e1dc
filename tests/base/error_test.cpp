/*
 * Checks the error values. An empty Error means no error. Wrap builds a chain of labels that
 * Message joins with colons. Is walks the chain comparing identity, not text. WrapAs lets a cause
 * stand for a sentinel while keeping the cause. Plain drops step labels to give text a user can
 * read.
 */
#include "base/error.h"

#include <string>

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

// Is matches by identity, so the sentinel is one value made once and shared.
const Error ErrNoRows = New("no rows");

TEST(Error, EmptyMeansNone) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Message(), "");
  // Wrapping no error gives no error, so Wrap can be applied to any result without checking it
  // first.
  EXPECT_FALSE(Wrap("db.get", e));
}

TEST(Error, WrapBuildsLabelChain) {
  Error e = Wrap("rm.sort", Wrap("db.exec", New("timeout")));
  EXPECT_EQ(e.Message(), "rm.sort: db.exec: timeout");
  // Text is the outermost label only, and Unwrap removes just that one link.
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
  // WrapAs with no cause is no error, like Wrap.
  EXPECT_FALSE(WrapAs(ErrNoRows, Error()));
}

TEST(Error, PlainLeavesOutTheLabelsOfSteps) {
  struct Case {
    Error err;
    std::string plain;
  };
  // Step labels are dropped, while phrases with blanks, places and the final cause stay. A place
  // is dropped only when the next link names a place in the same file within its range: 5,3-41
  // goes before 5,35-39, but a.hcl stays before b.hcl.
  const Case cases[] = {
      {Wrap("login::x (a.hcl:1)", Wrap("add-s.execute", Wrap("db.exec", New("Cannot add the login.")))),
       "login::x (a.hcl:1): Cannot add the login."},
      {Wrap("parseTargets", Wrap("hclx.parsetargetfile", New("targets.hcl:6: duplicate target: b"))),
       "targets.hcl:6: duplicate target: b"},
      {Wrap("invalid start time", Wrap("time.parse", New("parsing time \"25:00\""))),
       "invalid start time: parsing time \"25:00\""},
      // The cause stays even when it reads as a label.
      {Wrap("rm.sort", New("interrupted")), "interrupted"},
      // A place the next link gives again, more exactly, is said once.
      {Wrap("database::s (tags/s.hcl:3)", Wrap("tags/s.hcl:5,3-41", New("tags/s.hcl:5,35-39: Unknown variable"))),
       "database::s (tags/s.hcl:3): tags/s.hcl:5,35-39: Unknown variable"},
      {Wrap("a.hcl:5,3-7,2", Wrap("x.y", New("a.hcl:6,1-4: bad"))), "a.hcl:6,1-4: bad"},
      {Wrap("a.hcl:5,3-41", New("b.hcl:2,1-4: bad")), "a.hcl:5,3-41: b.hcl:2,1-4: bad"},
      {Wrap("WITH CHECK", Wrap("a b", New("c"))), "WITH CHECK: a b: c"},
      {Error(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Plain(), c.plain) << c.err.Message();
  // A capitalised single word and a path are not labels.
  EXPECT_TRUE(IsLabel("vorn.VariablesFromFiles"));
  EXPECT_FALSE(IsLabel("Login"));
  EXPECT_FALSE(IsLabel("tags/a.hcl"));
}

}  // namespace
}  // namespace tessaro::base
