/*
 * Each helper here turns a failure into a stopped run and an empty optional, so a handler only
 * returns on nullopt. Converge does the two-way change of a relation that is held or not. The name
 * checks compare against built-in users, roles and schemas by collation.
 */
#include "vorn/kit/handler_util.h"

#include "base/utf8.h"

#include "ormo/quote.h"

namespace tessaro::vorn {

const base::Error ErrMissedByTheCheck = base::New("the check before sending passed what it refuses");

base::Error MissedByTheCheck(const base::Error& cause) { return base::WrapAs(ErrMissedByTheCheck, cause); }

std::optional<std::string> QuotedName(HandlerRun& run, std::string_view name) {
  auto q = ormo::QuoteName(name);
  // The comma operator stops the run with the quoting error and then yields nullopt.
  if (!q) return run.Stop(q.error()), std::nullopt;
  return std::move(*q);
}

std::optional<std::string> QuotedUnicode(HandlerRun& run, std::string_view text) {
  auto q = ormo::QuoteUnicode(text);
  if (!q) return run.Stop(q.error()), std::nullopt;
  return std::move(*q);
}

std::optional<ormo::Database> ReadDatabase(HandlerRun& run, const ormo::Server& srv, std::string_view name,
                                           std::string_view label) {
  auto [db, err] = ormo::GetDatabase(srv, name);
  if (err) return run.Stop(base::Wrap(label, err)), std::nullopt;
  return std::move(db);
}

void Converge(HandlerRun& run, std::string_view ensure, bool held, const Relation& r,
              const std::function<bool()>& check) {
  // Held and "absent": the removal message and its statement go through Change, so test mode only
  // logs them.
  if (held && ensure == "absent") {
    run.Change(r.present, r.remove, r.remove_label, Tone::Removal);
    return;
  }
  // A held relation, or a missing one with any ensure but "present", needs nothing.
  if (held || ensure != "present") return;
  run.Found(r.absent);
  // The check runs only in apply mode, after the message is logged; test mode logs the add
  // statement without it.
  if (run.applying() && check && !check()) return;
  run.Run(r.add, r.add_label);
}

bool PermissionName(std::string_view permission) {
  bool letter = false;  // the previous character was a letter
  for (char c : permission) {
    bool is_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Fails on any non-letter except a blank right after a letter, so "VIEW DEFINITION" passes
    // while a leading or doubled blank fails.
    if (!is_letter && (c != ' ' || !letter)) return false;
    letter = is_letter;
  }
  // Ending on a letter rejects a trailing blank and the empty name.
  return letter;
}

bool NamedOneOf(std::string_view name, std::initializer_list<std::string_view> names, std::string_view collation) {
  for (std::string_view n : names)
    if (base::CollationEqual(n, name, collation)) return true;
  return false;
}

bool EveryDatabaseHasUser(std::string_view name, std::string_view collation) {
  return NamedOneOf(name, {"dbo", "guest", "INFORMATION_SCHEMA", "sys"}, collation);
}

bool FixedDatabaseRole(std::string_view name, std::string_view collation) {
  return NamedOneOf(name,
                    {"db_owner", "db_accessadmin", "db_securityadmin", "db_ddladmin", "db_backupoperator",
                     "db_datareader", "db_datawriter", "db_denydatareader", "db_denydatawriter"},
                    collation);
}

bool EveryDatabaseHasSchema(std::string_view name, std::string_view collation) {
  // Schemas named for dbo, guest and sys, and for each fixed role, come with every database, so
  // both lists count.
  return EveryDatabaseHasUser(name, collation) || FixedDatabaseRole(name, collation);
}

bool FixedServerRole(std::string_view name, std::string_view collation) {
  return NamedOneOf(name,
                    {"sysadmin", "securityadmin", "serveradmin", "setupadmin", "processadmin", "diskadmin",
                     "dbcreator", "bulkadmin"},
                    collation);
}

bool PublicRole(std::string_view name, std::string_view collation) { return NamedOneOf(name, {"public"}, collation); }

}  // namespace tessaro::vorn
