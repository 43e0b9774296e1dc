#pragma once
// What a resource type's description says, once: its attribute rows, how a
// resource of it is read into its reading, the handler that compares and
// changes from that reading, its key, the objects it creates, the
// attributes that name other server objects and the one that names its
// vault credential. Each type's file gives its own description
// (vorn/types/<type>.h); the registry lists them (vorn/types/registry.h).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "log/log.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// The kinds of server objects that resources create and name.
enum class ObjectKind {
  Login,
  Operator,
  Job,
  LinkedServer,
  Database,
  DatabaseUser,
  DatabaseRole,
  /// The login a database user is created for: the login of the user's name.
  UserLogin,
  /// A schema of a database.
  Schema,
  /// A server role: a fixed one or one made with CREATE SERVER ROLE.
  ServerRole,
  /// A login or a server role, as a server permission's grantee.
  ServerPrincipal,
  /// A user or a role of a database.
  DatabasePrincipal,
  /// An object of a schema of a database (a table, a view, a procedure ...).
  SchemaObject,
  /// A job's step: its name is its step id, its database the job's name.
  JobStep,
};

/// One server object: its kind, its name and, for an object inside a
/// database, that database (for a job's step, the job).
struct ServerObject {
  ObjectKind kind;
  std::string name;
  std::string database = {};
  /// A value no two objects of the kind may share (a login's SID); empty:
  /// none given.
  std::string sid = {};
};

/// An attribute of the type that names another server object: the
/// attribute, the object's kind, the names the reading holds for it
/// (empty when not given) and, for an object inside a database, that
/// database.
struct ObjectReference {
  std::string_view attribute;
  ObjectKind kind;
  std::vector<std::string> (*names)(const ResourceReading&);
  std::string (*database)(const ResourceReading&) = nullptr;
  /// The resource is a part of the object (a step of its job), which a
  /// composite block that defines the object whole must not get from
  /// another resource.
  bool partOf = false;
  /// For an object inside a schema, that schema.
  std::string (*schema)(const ResourceReading&) = nullptr;
  /// The server's words when the object named is missing, where they
  /// depend on the statement the resource sends (a login added to a fixed
  /// server role or to another); none: those of the object's kind.
  std::string (*refusal)(const ResourceReading&, const std::string& name) = nullptr;
};

/// The attribute naming the vault credential a resource's apply reads, and
/// the credential it would read on srv: none when apply reads none there
/// (the object exists, or the resource needs no password), the failure
/// when it would read one that the resource does not name.
struct CredentialAttribute {
  std::string_view attribute;
  base::Result<std::optional<std::string>> (*needed)(const ResourceReading&, const ormo::Server& srv) = nullptr;
  /// Whether apply may send the credential's password as a password hash
  /// (a SQL login's), which must then be one.
  bool takesHash = false;
};

/// How a type's key is made from a resource of it, read with the
/// context's variables where its rows allow them.
using KeyRule = base::Result<std::string>(const ResourceBlock&, const ParseContext&);

/// One resource type.
struct TypeDescription {
  std::string_view type;
  /// Reads a resource of the type once: every value its handler sends or
  /// compares, with the faults of its configuration.
  std::unique_ptr<ResourceReading> (*read)(const ResourceBlock&, const ParseContext&);
  /// Compares the object with the reading, and in apply mode changes it;
  /// the reading is one this type's read gave.
  ProcessResult (*handle)(const ResourceReading&, const HandlerTarget&);
  /// The resource's key: its identity with its names as written (its URN
  /// is the key in lower case, as depends_on names it); fails when the
  /// names it is made of cannot be read.
  KeyRule* key;
  /// The type's attribute rows, as the type's own file writes them.
  const AttributeList& (*attributeRows)();
  /// The objects a present resource creates, and an absent one drops
  /// (their names from the reading).
  std::vector<ServerObject> (*creates)(const ResourceReading&) = nullptr;
  /// The objects the resource's object lives in or belongs to (its
  /// database, its job, the principal it is held by): the server takes it
  /// away with any of them, so an earlier resource that drops one leaves
  /// nothing for this one to remove. None: nothing does.
  std::vector<ServerObject> (*within)(const ResourceReading&) = nullptr;
  /// The attributes naming other server objects that must exist first.
  std::vector<ObjectReference> references = {};
  /// The attribute naming the vault credential; none when the type reads none.
  std::optional<CredentialAttribute> credential = {};
  /// A resource that may create any object before the resources after it
  /// (a script).
  bool createsAnything = false;
  /// For such a resource: whether it runs on srv, given the file the user
  /// pushes and what the resources before it create (plan; none: not
  /// known); false when sure it does not, so creates nothing; none when
  /// that cannot be told (the handler reports why). None: it always may.
  std::optional<bool> (*runs)(const ResourceReading&, const ormo::Server& srv, std::string_view pushFile,
                              const PlanView* plan) = nullptr;
  /// The resource of a composite block that defines its objects whole (a
  /// job with its steps and schedules): written as a block, never as a
  /// resource block, so neither among the types an unknown one is told nor
  /// in the reference of the resource types; no other resource may add a
  /// part of what it creates.
  bool compositeBlock = false;
  /// The id of the resource whose ensure defaults to alter (an object every
  /// server has); "*": every resource of the type; empty: none.
  std::string_view altersByDefault = {};

  /// The type's attribute rows.
  const AttributeList& rows() const { return attributeRows(); }
};


/// The reading r as the reading type R its type's reader gives.
template <class R>
const R& As(const ResourceReading& r) {
  return static_cast<const R&>(r);
}

/// A name a reading holds, as a list of one (none when empty).
std::vector<std::string> NamesOf(const std::string& name);
std::vector<std::string> NamesOf(const std::optional<std::string>& name);

namespace detail {
template <class R, R (*read)(const ResourceBlock&, const ParseContext&)>
std::unique_ptr<ResourceReading> readAs(const ResourceBlock& rb, const ParseContext& ctx) {
  return std::make_unique<R>(read(rb, ctx));
}
template <class R, ProcessResult (*handle)(const R&, const HandlerTarget&)>
ProcessResult handleAs(const ResourceReading& reading, const HandlerTarget& target) {
  return handle(static_cast<const R&>(reading), target);
}
}  // namespace detail

/// A description whose reader and handler agree on the reading's type R,
/// with the type's key rule and the rows of its own file; rows that name
/// another type are a programming fault and end the process.
template <class R, R (*read)(const ResourceBlock&, const ParseContext&),
          ProcessResult (*handle)(const R&, const HandlerTarget&)>
TypeDescription Describe(std::string_view type, KeyRule* key, const AttributeList& (*rows)()) {
  if (rows().type != type) log::Fatal("the attribute rows of ", rows().type, " describe ", type);
  return TypeDescription{type, detail::readAs<R, read>, detail::handleAs<R, handle>, key, rows};
}

}  // namespace tessaro::vorn
