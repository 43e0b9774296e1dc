/*
 * Maps an engine edition number to its name. A number without a case, such as 7, gives "Unknown7".
 */
#include "ormo/edition.h"

namespace tessaro::ormo {

std::string Edition::String() const {
  switch (value) {
    case 1: return "Personal";
    case 2: return "Standard";
    case 3: return "Enterprise";
    case 4: return "Express";
    case 5: return "SQLDatabase";
    case 6: return "Synapse";
    case 8: return "Managed";
    case 9: return "SQLEdge";
    default: return "Unknown" + std::to_string(value);
  }
}

}  // namespace tessaro::ormo
