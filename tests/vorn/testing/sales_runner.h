#pragma once
// The handler runner over a state whose database Sales holds principals,
// schemas and objects, for the tests of the handlers inside a database.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/testing/handler_runner.h"

namespace tessaro::vorn::testing {

class SalesRunner : public HandlerRunner {
 protected:
  // The default state with the SQL logins u, a]b, w and app, and in Sales
  // the users dbo (sa), u (default schema dbo) and app, the roles reporting
  // (owned by u) and o'brien, the schemas dbo, sales (id 5) and s (id 6),
  // the procedure s.[a.b] and the table s.t.
  static sim::State SalesState() {
    sim::State st = sim::test::DefaultState();
    for (const char* login : {"u", "a]b", "w", "app"})
      st.doc()["logins"].push_back(sim::Json{{"name", login}, {"type", "sql"}, {"password", "Pa55word!"}});
    for (auto& db : st.doc()["databases"]) {
      if (db["name"] != "Sales") continue;
      db["users"] = sim::Json::array({{{"name", "dbo"}, {"type", "sql"}, {"login", "sa"}},
                                      {{"name", "u"}, {"type", "sql"}, {"login", "u"}, {"default_schema", "dbo"}},
                                      {{"name", "app"}, {"type", "sql"}, {"login", "app"}}});
      db["roles"] = sim::Json::array({{{"name", "reporting"}, {"owner", "u"}}, {{"name", "o'brien"}, {"owner", "dbo"}}});
      db["schemas"] = sim::Json::array({{{"name", "dbo"}, {"schema_id", 1}, {"owner", "dbo"}},
                                        {{"name", "sales"}, {"schema_id", 5}, {"owner", "dbo"}},
                                        {{"name", "s"}, {"schema_id", 6}, {"owner", "dbo"}}});
      db["objects"] = sim::Json::array({{{"name", "a.b"}, {"schema", "s"}, {"type", "P"}, {"object_id", 1010}},
                                        {{"name", "t"}, {"schema", "s"}, {"type", "U"}, {"object_id", 1011}}});
    }
    return st;
  }

  using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

  // The text of a resource of the type and label with the given string
  // attributes, one a line and laid out as the tables of cases write it, so
  // that the places that messages give (line and column) are those of the
  // written text.
  static std::string ResourceText(std::string_view type, std::string_view label, Attributes attributes) {
    std::string text = "resource \"" + std::string(type) + "\" \"" + std::string(label) + "\" {\n";
    for (const auto& [name, value] : attributes) text += "         " + std::string(name) + " = \"" + std::string(value) + "\"\n";
    return text + "       }";
  }

  // The same in the database Sales: the database is its first attribute.
  static std::string InSales(std::string_view type, std::string_view label, Attributes attributes) {
    std::string text = ResourceText(type, label, attributes);
    return text.insert(text.find('\n') + 1, "         database = \"Sales\"\n");
  }

  // An apply pass over the resource text in which every statement that the
  // simulator's recogniser answers fails.
  Pass FailingApply(const std::string& resource, const std::string& recogniser) {
    sim::Fault f;
    f.recogniser = recogniser;
    f.message = "injected fault";
    sim_->faults().Add(f);
    return RunPass(Resources(resource), true);
  }

  // The head of the log lines of the target: "[instance] ".
  std::string host() const { return "[" + server_->InstanceName + "] "; }
};

}  // namespace tessaro::vorn::testing
