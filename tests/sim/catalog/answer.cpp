/*
 * Runs one statement through the global Registry without a client. Answer finds the matching
 * recogniser, builds a session with id 1 for login sa in the given database, and calls its handler
 * with the captures and params. The handler writes into the returned Reply and may change the
 * state. QueryOf gives a recogniser's registered pattern, so a test sends exactly what it matches.
 * Rows and Cell then read the reply, recording a test failure instead of crashing when something
 * is missing.
 */
#include "sim/catalog/answer.h"

#include <gtest/gtest.h>

#include "sim/test/fixture.h"

namespace tessaro::sim::test {

std::string QueryOf(std::string_view recogniser) {
  for (const auto& r : Registry::Global().statements())
    if (r.name == recogniser) return r.pattern.text();
  ADD_FAILURE() << "no recogniser " << recogniser;
  return "";
}

Param Text(std::string name, std::string value) { return Param{std::move(name), "nvarchar", Value::Text(std::move(value))}; }

Reply Answer(State& state, std::string_view text, const std::vector<Param>& params, const std::string& database) {
  Reply reply;
  auto found = Registry::Global().FindStatement(text);
  if (!found) {
    ADD_FAILURE() << "unrecognised: " << text;
    return reply;
  }
  Session session;
  session.id = 1;
  session.login = "sa";
  session.database = database;
  std::string stmt(text);
  Call call{state, session, stmt, found->captures, params, reply};
  found->recogniser->handler(call);
  return reply;
}

ResultSet Rows(const Reply& reply) {
  // Only the first result set is returned, and any later ones are ignored.
  for (const auto& item : reply.items)
    if (item.kind == Reply::Item::Kind::Rows) return item.rows;
  return {};
}

Value Cell(const ResultSet& rs, size_t row, std::string_view column) {
  for (size_t i = 0; i < rs.columns.size(); ++i)
    if (rs.columns[i].name == column && row < rs.rows.size()) return rs.rows[row][i];
  ADD_FAILURE() << "no cell " << column << " in row " << row;
  return Value::Null();
}

State CatalogState() {
  auto s = State::Load(SourcePath("tests/sim/states/catalog.json"));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().Message());
  // A state that fails to load is recorded as a failure and replaced by an empty State, so the
  // fixture still builds.
  return s ? std::move(*s) : State();
}

}  // namespace tessaro::sim::test
