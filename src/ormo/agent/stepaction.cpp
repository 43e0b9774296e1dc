/*
 * Gives a step action's text: values 0 to 4 each have fixed wording, and any other value prints as
 * an unknown action with its number.
 */
#include "ormo/agent/stepaction.h"

#include "base/format.h"

namespace tessaro::ormo::agent {

std::string StepAction::String() const {
  switch (value) {
    case 0:
      return "Zero (invalid)";
    case 1:
      return "Quit with success (1)";
    case 2:
      return "Quit with failure (2)";
    case 3:
      return "Go to next step (3)";
    case 4:
      return "Unsupported: Go to step_id (4)";
    default:
      return base::Sprintf("Unknown action (%d)", value);
  }
}

}  // namespace tessaro::ormo::agent
