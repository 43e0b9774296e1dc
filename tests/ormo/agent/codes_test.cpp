#include <gtest/gtest.h>

#include "ormo/agent/notify.h"
#include "ormo/agent/stepaction.h"

namespace tessaro::ormo::agent {
namespace {

TEST(StepAction, TextsAndParameters) {
  struct Case {
    StepAction action;
    std::string_view text, param;
  } cases[] = {
      {ActionInvalid, "Zero (invalid)", "0"},
      {ActionQuitSuccess, "Quit with success (1)", "1"},
      {ActionQuitFailure, "Quit with failure (2)", "2"},
      {ActionNext, "Go to next step (3)", "3"},
      {ActionNextStepID, "Unsupported: Go to step_id (4)", "4"},
      {StepAction{7}, "Unknown action (7)", "7"},
      {StepAction{-1}, "Unknown action (-1)", "-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.action.String(), c.text);
    EXPECT_EQ(c.action.SQLParameter(), c.param);
  }
}

TEST(ParseStepAction, ExactWordsOnly) {
  struct Case {
    std::string_view in;
    StepAction want;
  } cases[] = {
      {"next", ActionNext},     {"failure", ActionQuitFailure}, {"success", ActionQuitSuccess},
      {"Next", ActionInvalid},  {"quit", ActionInvalid},        {"", ActionInvalid},
      {" next", ActionInvalid}, {"SUCCESS", ActionInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStepAction(c.in), c.want) << c.in;
  EXPECT_EQ(ParseStepAction("Next").String(), "Zero (invalid)");
}

TEST(Level, TextsAndParameters) {
  struct Case {
    Level level;
    std::string_view text, param;
  } cases[] = {
      {NotifyNever, "never", "0"},          {NotifySuccess, "success", "1"},
      {NotifyFailure, "failure", "2"},      {NotifyCompletion, "completion", "3"},
      {Level{4}, "unknown level (4)", "4"}, {Level{-2}, "unknown level (-2)", "-2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.level.String(), c.text);
    EXPECT_EQ(c.level.SQLParameter(), c.param);
  }
}

TEST(ParseNotifyLevel, LowerCasedExactWords) {
  struct Case {
    std::string_view in;
    std::int64_t want;  // -1: refused
    std::string_view err;
  } cases[] = {
      {"never", 0, ""},
      {"success", 1, ""},
      {"Failure", 2, ""},
      {"COMPLETION", 3, ""},
      {" failure", -1, "invalid notify level:  failure"},
      {"Always", -1, "invalid notify level: always"},
      {"", -1, "invalid notify level: "},
  };
  for (const auto& c : cases) {
    auto got = ParseNotifyLevel(c.in);
    if (c.want < 0) {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(got->value, c.want) << c.in;
    }
  }
}

}  // namespace
}  // namespace tessaro::ormo::agent
