/*
 * Checks that job step actions and notification levels print both as readable text and as the
 * decimal number passed as a SQL parameter. Values outside the named constants are included. Each
 * row pairs a value with its two expected strings; unknown values keep their number in the text,
 * and step_id jumps are labelled unsupported.
 */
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
    // SQLParameter is the bare decimal value, so out-of-range values such as -1 pass through
    // unchanged.
    EXPECT_EQ(c.action.SQLParameter(), c.param);
  }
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

}  // namespace
}  // namespace tessaro::ormo::agent
