#pragma once
// The references of a target's resources to other objects, as each type's
// description lists them: a database user's login, a job's owner and
// operator, an alert's operators and job, a step's or schedule's job, a
// step's database, a linked login's linked server and local login, a
// membership's role and member, a permission's grantee, schema and object,
// a database role's owner. Each must be one every server or database has,
// be created by a resource of the run that runs before it, or be on the
// server, as its catalog finds it, and not dropped before; otherwise the
// statement that needs it would fail, and the check before sending refuses
// the resource with the server's own words for that failure. The objects
// the run creates are also checked to be distinct as the target's
// collation compares their names.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/registry.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// What the resources of one target create and drop, in processing
/// order. The SQL scripts are kept in processing order with their
/// places: a script that runs may create anything before the resources
/// after it.
struct RunObjects {
  /// One object a resource creates (a present one) or drops (an absent one).
  struct Change {
    ObjectKind kind;
    std::string name, database;  // as the resource gives them; database empty outside one
    std::size_t index;           // the resource's position in processing order
    std::string place, urn;      // the resource's place and what depends_on names it by
    bool drops = false;
    bool jobBlock = false;  // a job block, which takes no depends_on
  };
  std::vector<Change> changes;
  struct Script {
    std::size_t index;               // in the run
    std::string place;
    const ResourceReading* reading;  // what its type's runs is asked about
    std::string pushFile;            // the script file the user pushes
  };
  std::vector<Script> scripts;
  /// The resources that run and neither create nor drop an object (a
  /// permission, a membership, one that alters), with their keys, in
  /// processing order: two whose keys the collation makes one are one
  /// object named twice.
  struct Keyed {
    std::size_t index;
    std::string key, place;
  };
  std::vector<Keyed> keyed;
  /// The logins given a sid attribute, in processing order.
  struct GivenSID {
    std::size_t index;
    std::string login, sid, place;  // the SID in upper case
  };
  std::vector<GivenSID> sids;
  /// Every resource's reading, in processing order (none for one that
  /// does not run).
  std::vector<const ResourceReading*> readings;

  /// What the run does to one object around the resource at index: the
  /// last change of a resource before it (none: nothing before it), and
  /// the first resource after it that creates it (none: none does).
  struct Around {
    const Change* before = nullptr;
    const Change* later = nullptr;
  };
  /// Names are compared as the collation named (ormo::Server::Collation)
  /// compares them.
  Around Find(ObjectKind kind, std::string_view name, std::string_view database, std::size_t index,
              std::string_view collation) const;

  /// The changes of the resource at index, and those of one object as the
  /// collation compares names, each in processing order (positions in
  /// changes). Both are looked up in an index made on the first call, so
  /// a run of many resources costs no comparison of every pair.
  const std::vector<std::size_t>& OfResource(std::size_t index, std::string_view collation) const;
  const std::vector<std::size_t>& OfObject(const Change& c, std::string_view collation) const;
  /// The resource at index among keyed (none when it is not there), and
  /// the positions in keyed of the keys the collation makes one with its
  /// key, in processing order.
  const Keyed* KeyedAt(std::size_t index, std::string_view collation) const;
  const std::vector<std::size_t>& OfKey(const Keyed& k, std::string_view collation) const;

  /// Gathers them over the resources in processing order, from what each
  /// one's reading (at the same place; none for a resource that does not
  /// run) says its type creates.
  static RunObjects Of(const std::vector<const ResourceBlock*>& resources,
                       const std::vector<const ResourceReading*>& readings);

 private:
  std::string key(ObjectKind kind, std::string_view name, std::string_view database,
                  std::string_view collation) const;
  void index(std::string_view collation) const;

  mutable bool indexed_ = false;
  mutable std::string indexedFor_;
  mutable std::unordered_map<std::string, std::vector<std::size_t>> byObject_;
  mutable std::unordered_map<std::size_t, std::vector<std::size_t>> byResource_;
  mutable std::unordered_map<std::string, std::vector<std::size_t>> byKey_;
  mutable std::unordered_map<std::size_t, std::size_t> keyedAt_;
};

/// What the references of one resource come to.
struct ReferenceFaults {
  std::vector<base::Error> faults;    // references not there when the resource runs, objects made one
  std::vector<std::string> warnings;  // references left to a script of the run
};

struct OwnerChange;

/// The references of the resource at index of the run, when it is present
/// (one that alters or drops creates nothing), each satisfied by an object
/// a resource before it creates, else looked up on the server (from its
/// catalog snapshots). An object a resource before it drops, and one that
/// only a resource after it creates, are refused naming that resource. A
/// name every database has is never looked up; a name neither on the
/// server nor created, with a SQL script before the resource that may run
/// (pushed, or its test query, sent once per pass, does not give its
/// expected rows, or fails), is left to the server with a warning naming
/// the script. A read that fails is no fault here: the handler reports
/// it. A present resource in an object that a resource before it drops
/// (as its type's within names what it lives in) is refused. An object it creates that an
/// earlier resource creates too, as the server's collation compares their names,
/// two steps or schedules of a job block of one name, and a step or
/// schedule resource of a job a job block defines are refused, and so is a
/// resource that creates nothing whose key the collation makes one with an
/// earlier one's.
/// The attributes its type's description lists as naming objects are
/// taken from reading, and the vault credential its description names is
/// looked up in the vault. The preconditions of the statements it sends
/// see the schemas whose owner the run changes in owners.
ReferenceFaults CheckReferences(const ResourceBlock& rb, const ResourceReading* reading, std::size_t index,
                                const ParseContext& ctx, const ormo::Server& srv, const RunObjects& run,
                                const std::vector<OwnerChange>& owners);

}  // namespace tessaro::vorn
