#pragma once
// The instance model's state: one JSON document with a section per feature
// area. The core sections are "properties", "logins" and "databases";
// other areas keep their own sections (see Registry::Section).

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "sim/collation.h"
#include "sim/key_index.h"

namespace tessaro::sim {

using Json = nlohmann::ordered_json;

/// The state of one simulated instance. Not locked itself: the server
/// holds its state lock around every request.
class State {
 public:
  State() = default;
  explicit State(Json doc) : doc_(std::move(doc)) {}

  /// Parses a state document; name labels errors.
  static base::Result<State> Parse(std::string_view text, std::string_view name = "state");
  /// Reads and parses a state file.
  static base::Result<State> Load(const std::string& path);

  /// The whole document. Whoever takes it to change it makes the state
  /// forget its indexes.
  Json& doc() {
    Changed();
    return doc_;
  }
  const Json& doc() const { return doc_; }

  /// A section by name, created as an empty object or array (as
  /// empty_kind says) when absent.
  Json& Section(std::string_view name, Json empty_kind = Json::object());

  /// A server property as text ("" when absent or null).
  std::string Property(std::string_view key) const;
  /// A server property as a JSON value (null when absent).
  Json PropertyValue(std::string_view key) const;

  /// How the instance's collation (the property "collation") compares
  /// names: a "_CI_AI" collation such as Latin1_General_100_CI_AI ignores
  /// accents, width and kana type besides case; any other is the default
  /// (Collation). Every comparison of a name with the state's goes
  /// through it.
  Collation Names() const;

  /// The login of that name (compared by the collation), or null.
  Json* FindLogin(std::string_view name);
  /// The database of that name (compared by the collation), or null.
  Json* FindDatabase(std::string_view name);

  /// As FindByName, but with names compared by the instance's collation:
  /// the first element of array whose member key equals name, or null;
  /// through an index while Reading.
  Json* Find(Json& array, std::string_view name, std::string_view key = "name");
  /// The positions, in order, of the elements of array whose member key,
  /// read as text ("" when absent or not a string), equals name by the
  /// instance's collation; through an index while Reading.
  std::vector<size_t> FindAll(const Json& array, std::string_view name, std::string_view key = "name");
  /// The positions, in order, of the elements of array whose key (named
  /// kind, derived by key_of) equals key; through an index while Reading.
  std::vector<size_t> FindKey(const Json& array, std::string_view kind, const KeyOf& key_of, const std::string& key);

  /// Makes the state forget its indexes. Needed after any change to the
  /// document made outside a recogniser that only reads; the server calls
  /// it after every other statement, after Server::WithState, and a
  /// rollback calls it itself.
  void Changed() { index_.Clear(); }

  /// While one lives, look-ups go through indexes (built as needed and kept
  /// until Changed). The server opens one around a statement whose
  /// recogniser only reads; such a recogniser never renames an element or
  /// puts an array in the place of another. Outside one every look-up
  /// compares each element, as a handler that changes the document needs.
  class Reading {
   public:
    explicit Reading(State& s) : s_(s), was_(s.reading_) { s.reading_ = true; }
    ~Reading() { s_.reading_ = was_; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    State& s_;
    bool was_;
  };

  /// True when the login may use the database as its owner would: it is
  /// sysadmin or owns it.
  bool IsDBOwner(std::string_view login, std::string_view database);
  /// True when the login is a member of sysadmin.
  bool IsSysadmin(std::string_view login);

  /// A logged-in connection: its login and current database. The server
  /// records it at login, before every request and after a change of
  /// database, and forgets it when the connection ends.
  struct Connected {
    int id = 0;
    std::string login;
    std::string database;
    std::function<bool()> ended;  // true once the client has closed it
  };
  void Enter(int id, std::string login, std::string database);
  /// Sets how to tell that the client has closed the connection. A server
  /// notices a closed connection only when its thread gets to it; a client
  /// that closes one and at once sends a statement on another must not find
  /// the closed one still counted, so ConnectionsIn and ConnectionsOf leave
  /// such connections out.
  void Watch(int id, std::function<bool()> ended);
  void Leave(int id);
  /// The connections other than except whose current database is database.
  std::vector<Connected> ConnectionsIn(std::string_view database, int except = 0) const;
  /// The connections of the login (compared without regard to case).
  std::vector<Connected> ConnectionsOf(std::string_view login) const;

  /// A connection's transaction. BeginWork counts one level and, at the
  /// first, remembers the document; CommitWork takes one level away and at
  /// the last forgets the copy; RollbackWork puts the copy back and ends
  /// the work. A connection that leaves with work open is rolled back. The
  /// copy is of the whole document: a rollback also undoes what other
  /// connections changed meanwhile.
  void BeginWork(int id);
  void CommitWork(int id);
  void RollbackWork(int id);
  /// True while the connection has work open.
  bool WorkOpen(int id) const { return work_.count(id) > 0; }

 private:
  Json doc_ = Json::object();
  std::map<int, Connected> connected_;
  struct Work {
    int depth = 0;
    Json copy;
  };
  std::map<int, Work> work_;
  KeyIndex index_;
  bool reading_ = false;
};

/// True when typed is the login's password: its "password" member, or,
/// without one, the password its "password_hash" (a 0x0200 hash) was made
/// from.
bool PasswordMatches(const Json& login, std::string_view typed);

/// Finds the element of an array of objects whose member key equals value
/// as the default collation compares names; null when there is none.
Json* FindByName(Json& array, std::string_view value, std::string_view key = "name");

}  // namespace tessaro::sim
