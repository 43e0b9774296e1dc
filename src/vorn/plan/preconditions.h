#pragma once
// What each statement the program sends requires, declared once beside
// the statement's form: the table lists every form (as the server's
// statement reference heads it), the resource types that send it, and
// each of its preconditions by what it asks of the server (an object that
// must exist, one that must not, a name space it shares, what blocks a
// drop, a bound, what the edition has) with the server's error number.
// One evaluator runs them against the target's plan: the catalog
// snapshots as read once per pass, with what the resources before the
// resource create and drop, in processing order.

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/config/resource_block.h"
#include "vorn/plan/effects.h"
#include "vorn/plan/references.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// What a precondition asks of the server when the statement runs.
enum class Requirement {
  Exists,       // an object the statement names is there
  Absent,       // no object of the name is there yet
  NameSpace,    // no object of another kind that shares its names holds the name
  BlockedDrop,  // nothing the server keeps ties the object that is dropped
  Bound,        // a value within what the server takes
  Edition,      // the edition or release has the statement or its form
};

/// One resource as a precondition sees it: its block, its reading, its
/// place in processing order, the server read once, what the run
/// creates and drops (with every resource's reading, in the same order),
/// and the schemas whose owner it changes.
struct PreconditionSubject {
  const ResourceBlock& rb;
  const ResourceReading& reading;
  std::size_t index;
  const ormo::Server& srv;
  const RunObjects& run;
  const std::vector<OwnerChange>& owners;
};

/// A precondition's rule: the faults of the subject against it. A rule
/// reads the reading of the types of its statement (one of a statement
/// that several types send checks the reading's type first); it reads the
/// server only from the catalog snapshots, whole catalogs read once per
/// pass, so that the check costs no request per resource.
using PreconditionRule = std::vector<base::Error> (*)(const PreconditionSubject&);

/// One precondition of a statement.
struct Precondition {
  Requirement requirement;
  /// The server's error number when it fails (50000 where the server's
  /// pages give none).
  int error;
  /// The attribute it is about. For a rule of none, the attribute of the
  /// type's description that resolves it: a reference (the check resolves
  /// every reference of a type) or its vault credential.
  std::string_view attribute;
  PreconditionRule rule = nullptr;
};

/// One statement form the program sends.
struct Statement {
  /// As the server's statement reference heads it.
  std::string_view form;
  /// The resource types whose handlers send it.
  std::vector<std::string_view> types;
  std::vector<Precondition> preconditions;
};

/// Every statement form, with its preconditions.
const std::vector<Statement>& Statements();

/// The faults of the subject against the rules of every statement its
/// type sends, each rule run once: editionOnly runs only the edition's
/// (which hold on every edition, also where the catalogs are not there),
/// else all the others.
std::vector<base::Error> CheckPreconditions(const PreconditionSubject& subject, bool editionOnly);

}  // namespace tessaro::vorn
