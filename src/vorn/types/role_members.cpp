// The role membership handlers: a database user in a database role, and a
// login in a server role. Both add or remove one membership through the
// system procedures; "alter" never changes one. One handler serves both
// kinds, driven by the kind's row below.

#include "vorn/types/role_members.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/dbprincipals.h"
#include "ormo/logins.h"
#include "ormo/serverperms.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_util.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/plan/server_refusals.h"

namespace tessaro::vorn {

const AttributeList& databaseRoleMemberAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "database_role_member",
      {attrNameVar("database").Required(Need::Always), attrNameVar("user").Required(Need::Always),
       attrNameVar("role").Required(Need::Always)},
      Refused};
  return rows;
}

const AttributeList& serverRoleMemberAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "server_role_member",
      {attrNameVar("login").Required(Need::Always), attrNameVar("role").Required(Need::Always),
       attrUnread("login_name"), attrUnread("role_name")},
      Refused};
  return rows;
}
namespace {

using Membership = MembershipReading;

struct MembershipKind {
  std::string_view type;  // the resource type
  // Reads the membership's names into the reading.
  void (*names)(AttributeReader&, const ParseContext&, Membership&);
  // Whether the member is in the role.
  base::Result<bool> (*held)(const ormo::Server&, const Membership&);
  // The texts, from the names quoted as Unicode literals (as names for
  // ALTER SERVER ROLE).
  Relation (*texts)(const Membership& m, const std::string& role, const std::string& member);
  bool needs_login;  // the login must exist before it is added
};

// The names are taken as written; each must be a text that is not empty.
void databaseMemberNames(AttributeReader& r, const ParseContext&, Membership& m) {
  const std::pair<const char*, std::string*> names[] = {{"database", &m.database}, {"role", &m.role}, {"user", &m.member}};
  for (auto [name, out] : names) {
    size_t before = r.Faults().size();
    auto v = r.Text(name);
    if (v) *out = std::move(*v);
    if (r.Faults().size() == before && out->empty() && r.Has(name)) r.Fault(base::Errorf("%s is required", name));
  }
}

void serverMemberNames(AttributeReader& r, const ParseContext& ctx, Membership& m) {
  if (auto login = r.NonEmpty("login")) m.member = std::move(*login);
  if (auto role = r.NonEmpty("role")) m.role = std::move(*role);
  if (PublicRole(m.role, ctx.Collation))
    r.FaultAt("role", base::New("every login is a member of the server role 'public'; it takes no members"));
  // The fixed server roles take their members through sp_addsrvrolemember
  // and sp_dropsrvrolemember; every other server role through ALTER
  // SERVER ROLE. On a case-sensitive server a fixed role's name in other
  // letters names another role.
  m.userDefinedServerRole = !m.role.empty() && !FixedServerRole(m.role, ctx.Collation);
}

base::Result<bool> databaseMemberHeld(const ormo::Server& srv, const Membership& m) {
  return ormo::IsDatabaseRoleMember(srv, m.database, m.role, m.member);
}

base::Result<bool> serverMemberHeld(const ormo::Server& srv, const Membership& m) {
  return ormo::IsServerRoleMember(srv, m.member, m.role);
}

Relation databaseMemberTexts(const Membership& m, const std::string& role, const std::string& member) {
  std::string names = base::Sprintf("Database: '%s' Role: '%s' Member '%s'", m.database, m.role, m.member);
  std::string args = base::Sprintf(" @rolename=%s, @membername=%s;", role, member);
  return {names + " is present; should be ABSENT", "EXEC sp_droprolemember" + args, "drop-s.execute",
          names + " is absent; should be PRESENT", "EXEC sp_addrolemember" + args, "add-s.execute"};
}

Relation serverMemberTexts(const Membership& m, const std::string& role, const std::string& member) {
  std::string names = base::Sprintf("Server Role: '%s' member '%s'", m.role, m.member);
  if (m.userDefinedServerRole)
    return {names + " is present; should be ABSENT", base::Sprintf("ALTER SERVER ROLE %s DROP MEMBER %s;", role, member),
            "revoke-s.execute", names + " is absent; should be PRESENT",
            base::Sprintf("ALTER SERVER ROLE %s ADD MEMBER %s;", role, member), "grant-s.execute"};
  std::string args = base::Sprintf(" @loginame=%s, @rolename=%s;", member, role);
  return {names + " is present; should be ABSENT", "EXEC sp_dropsrvrolemember" + args, "revoke-s.execute",
          names + " is absent; should be PRESENT", "EXEC sp_addsrvrolemember" + args, "grant-s.execute"};
}

const MembershipKind kDatabaseMember{"database_role_member", databaseMemberNames, databaseMemberHeld, databaseMemberTexts, false};
const MembershipKind kServerMember{"server_role_member", serverMemberNames, serverMemberHeld, serverMemberTexts,
                         true};

Membership readMembership(const MembershipKind& k, const ResourceBlock& rb, const ParseContext& ctx) {
  Membership out;
  AttributeReader r(rb, ctx);
  k.names(r, ctx, out);
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

ProcessResult processMembership(const MembershipKind& k, const Membership& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  const bool apply = t.apply;
  if (base::Error err = want.First()) return HandlerRun(srv, apply).Fail(err);
  const Membership* m = &want;

  bool in_db = !m->database.empty();
  HandlerRun run(srv, apply, in_db ? m->database : "master", in_db ? SQLLine::Database : SQLLine::Server);
  if (in_db) {
    auto db = ReadDatabase(run, srv, m->database, "s.getdatabase");
    if (!db || Untouchable(*db)) return run.Done();
  }
  auto held = k.held(srv, *m);
  if (!held) return run.Fail(held.error());
  // The procedures take the names as texts, ALTER SERVER ROLE as names.
  auto quoted = m->userDefinedServerRole ? QuotedName : QuotedUnicode;
  auto role = quoted(run, m->role);
  auto member = role ? quoted(run, m->member) : std::nullopt;
  if (!member) return run.Done();

  Relation texts = k.texts(*m, *role, *member);
  // The statement is logged as in test mode before the login is looked up;
  // the run logs it again only when it goes on to run it.
  auto loginExists = [&]() {
    auto [login, err] = ormo::GetLogin(srv, m->member);
    if (!err && login.Exists) return true;
    logSQL(srv.InstanceName, texts.add);
    if (err) return run.Stop(base::Wrap("getlogin", err));
    return run.Stop(base::Errorf("login '%s' doesn't exist", m->member));
  };
  Converge(run, want.ensure, *held, texts, k.needs_login ? std::function<bool()>(loginExists) : std::function<bool()>());
  return run.Done();
}

}  // namespace

MembershipReading readDatabaseRoleMember(const ResourceBlock& rb, const ParseContext& ctx) {
  return readMembership(kDatabaseMember, rb, ctx);
}

MembershipReading readServerRoleMember(const ResourceBlock& rb, const ParseContext& ctx) {
  return readMembership(kServerMember, rb, ctx);
}

ProcessResult processDatabaseRoleMember(const MembershipReading& want, const HandlerTarget& t) {
  return processMembership(kDatabaseMember, want, t);
}

ProcessResult processServerRoleMember(const MembershipReading& want, const HandlerTarget& t) {
  return processMembership(kServerMember, want, t);
}

namespace {

// A membership goes with its member, and with the database it is in.
std::vector<ServerObject> membershipWithin(const ResourceReading& r) {
  const auto& m = As<MembershipReading>(r);
  if (m.database.empty()) return {{ObjectKind::Login, m.member}};
  return {{ObjectKind::Database, m.database},
          {ObjectKind::DatabaseUser, m.member, m.database},
          {ObjectKind::DatabaseRole, m.member, m.database}};
}

base::Result<std::string> serverRoleMemberKey(const ResourceBlock& rb, const ParseContext& ctx) {
  auto login = SaidBy(rb, ReadNonEmpty(rb, ctx, "login"));
  if (!login) return login;
  auto role = SaidBy(rb, ReadNonEmpty(rb, ctx, "role"));
  if (!role) return role;
  return base::Sprintf("/server_role/%s/member/%s", *role, *login);
}

}  // namespace

TypeDescription databaseRoleMemberType() {
  TypeDescription d = Describe<MembershipReading, readDatabaseRoleMember, processDatabaseRoleMember>(
      "database_role_member",
      [](const ResourceBlock& rb, const ParseContext& ctx) {
        static const TextTemplate t = KeyTemplate("/database/{{.database}}/role/{{.role}}/user/{{.user}}");
        return RenderedKey(rb, ctx, t, {"database", "user"});
      },
      databaseRoleMemberAttributeRows);
  d.within = membershipWithin;
  d.references = {{"role", ObjectKind::DatabaseRole,
                   [](const ResourceReading& r) { return NamesOf(As<MembershipReading>(r).role); },
                   [](const ResourceReading& r) { return As<MembershipReading>(r).database; }},
                  {.attribute = "user",
                   .kind = ObjectKind::DatabasePrincipal,
                   .names = [](const ResourceReading& r) { return NamesOf(As<MembershipReading>(r).member); },
                   .database = [](const ResourceReading& r) { return As<MembershipReading>(r).database; },
                   // sp_addrolemember's words (15410).
                   .refusal = [](const ResourceReading&, const std::string& name) {
                     return base::Sprintf("User or role '%s' does not exist in this database.", name);
                   }}};
  return d;
}

TypeDescription serverRoleMemberType() {
  TypeDescription d = Describe<MembershipReading, readServerRoleMember, processServerRoleMember>(
      "server_role_member", serverRoleMemberKey, serverRoleMemberAttributeRows);
  d.within = membershipWithin;
  d.references = {
      {"role", ObjectKind::ServerRole, [](const ResourceReading& r) { return NamesOf(As<MembershipReading>(r).role); }},
      // sp_addsrvrolemember refuses a missing login in its own words,
      // ALTER SERVER ROLE as a principal it cannot add.
      {.attribute = "login",
       .kind = ObjectKind::Login,
       .names = [](const ResourceReading& r) { return NamesOf(As<MembershipReading>(r).member); },
       .refusal = [](const ResourceReading& r, const std::string& name) {
         return As<MembershipReading>(r).userDefinedServerRole ? MissingObjectWords("add", "principal", name)
                                                               : NotALoginWords(name);
       }}};
  return d;
}

}  // namespace tessaro::vorn
