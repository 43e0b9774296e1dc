// A small table area in each database, for scripts and their test
// queries: CREATE TABLE, INSERT INTO ... VALUES, SELECT ... FROM one table
// (columns, *, or constants; WHERE with column = value joined by AND) and
// DROP TABLE [IF EXISTS], with the server's errors (207, 2714, 213). A
// statement on a table the area does not hold is unrecognised, as before;
// sys.tables is one of the views model/views.cpp answers.
//
// State, inside a database: tables[] {schema (dbo), name, columns[] {name,
// type}, rows[] (arrays of values: text, number or null)}; a table is also
// one of the database's objects (type U), so schemas and permissions see it.

#include <charconv>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// The schema and table the statement names; dbo when it names no schema.
std::pair<std::string, std::string> tableName(Call& c) {
  const std::string& schema = c.match.Get("schema");
  return {schema.empty() ? "dbo" : schema, c.match.Get("table")};
}

Json* findTable(const State& state, Json& db, const std::pair<std::string, std::string>& n) {
  for (auto& t : catalog::Array(db, "tables"))
    if (catalog::Same(state, catalog::Text(t, "schema", "dbo"), n.first) && catalog::Same(state, catalog::Text(t, "name"), n.second))
      return &t;
  return nullptr;
}

// Answers a statement on a table the area does not hold as no recogniser
// took it: the catalog views and other objects are not modelled here.
void unrecognised(Call& c) { c.reply.Error(50000, "sim: unrecognised statement: " + base::TrimSpace(c.text)); }

// The table of the statement, or null with the statement refused.
Json* table(Call& c, Json& db) {
  Json* t = findTable(c.state, db, tableName(c));
  if (!t) unrecognised(c);
  return t;
}

// A name as written: [x]]y] or "x" unquoted, else trimmed.
std::string unquoteName(std::string_view s) {
  std::string t = base::TrimSpace(s);
  if (t.size() >= 2 && ((t.front() == '[' && t.back() == ']') || (t.front() == '"' && t.back() == '"'))) {
    std::string out;
    char close = t.back();
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      out.push_back(t[i]);
      if (t[i] == close) ++i;
    }
    return out;
  }
  return t;
}

// A literal value: 'x' or N'x' (text), a number, or NULL; nothing for
// anything else.
std::optional<Json> literal(std::string_view s) {
  std::string t = base::TrimSpace(s);
  if (base::EqualFold(t, "NULL")) return Json(nullptr);
  size_t q = (!t.empty() && (t[0] == 'N' || t[0] == 'n')) ? 1 : 0;
  if (t.size() >= q + 2 && t[q] == '\'' && t.back() == '\'') {
    std::string out;
    for (size_t i = q + 1; i + 1 < t.size(); ++i) {
      out.push_back(t[i]);
      if (t[i] == '\'') ++i;
    }
    return Json(out);
  }
  int64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) return Json(n);
  return std::nullopt;
}

// The index of the named column, or -1.
int columnIndex(const State& state, const Json& t, std::string_view name) {
  const Json& cols = t["columns"];
  for (size_t i = 0; i < cols.size(); ++i)
    if (catalog::Same(state, catalog::Text(cols[i], "name"), name)) return static_cast<int>(i);
  return -1;
}

void createTable(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  auto n = tableName(c);
  const Json* schema = c.state.Find(catalog::Schemas(*db), n.first);
  if (!schema) {
    c.reply.Error(2760, base::Sprintf("The specified schema name \"%s\" either does not exist or you do not have "
                                      "permission to use it.",
                                      n.first));
    return;
  }
  n.first = catalog::Text(*schema, "name");
  Json& objects = catalog::Objects(*db);
  for (const auto& o : objects) {
    if (catalog::Same(c.state, catalog::Text(o, "schema", "dbo"), n.first) && catalog::Same(c.state, catalog::Text(o, "name"), n.second)) {
      c.reply.Error(2714, base::Sprintf("There is already an object named '%s' in the database.", n.second));
      return;
    }
  }
  auto defs = catalog::SplitList(c.match.Get("columns"));
  Json columns = Json::array();
  // A type's arguments, as in NVARCHAR(10), split into further items.
  for (size_t i = 0; defs && i < defs->size(); ++i) {
    std::string def = base::TrimSpace((*defs)[i]);
    if (def.empty() || std::isdigit(static_cast<unsigned char>(def[0]))) continue;
    size_t sp = def.find(def[0] == '[' ? ']' : ' ');
    if (def[0] == '[' && sp != std::string::npos) ++sp;
    std::string name = unquoteName(def.substr(0, sp));
    std::string type = sp == std::string::npos ? "" : base::Upper(base::TrimSpace(def.substr(sp)));
    columns.push_back(Json{{"name", name}, {"type", type.substr(0, type.find_first_of(" ("))}});
  }
  if (columns.empty()) {
    c.reply.Error(102, "Incorrect syntax near ')'.");
    return;
  }
  int64_t id = 1000;
  for (const auto& o : objects) id = std::max(id, o["object_id"].get<int64_t>() + 1);
  objects.push_back(Json{{"name", n.second}, {"schema", n.first}, {"type", "U"}, {"object_id", id}});
  catalog::Array(*db, "tables")
      .push_back(Json{{"schema", n.first}, {"name", n.second}, {"columns", std::move(columns)}, {"rows", Json::array()}});
}

void dropTable(Call& c, bool if_exists) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  auto n = tableName(c);
  Json* t = findTable(c.state, *db, n);
  if (!t) {
    if (!if_exists) unrecognised(c);
    return;
  }
  std::string schema = catalog::Text(*t, "schema", "dbo"), name = catalog::Text(*t, "name");
  Json& objects = catalog::Objects(*db);
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    if (catalog::Same(c.state, catalog::Text(*it, "schema", "dbo"), schema) && catalog::Same(c.state, catalog::Text(*it, "name"), name)) {
      objects.erase(it);
      break;
    }
  }
  Json& tables = (*db)["tables"];
  for (auto it = tables.begin(); it != tables.end(); ++it) {
    if (&*it == t) {
      tables.erase(it);
      break;
    }
  }
}

void insert(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json* t = table(c, *db);
  if (!t) return;
  size_t width = (*t)["columns"].size();
  std::vector<int> order;
  if (c.match.named.count("cols")) {
    auto names = catalog::SplitList(c.match.Get("cols"));
    for (const auto& name : names.value_or(std::vector<std::string>{})) {
      int i = columnIndex(c.state, *t, unquoteName(name));
      if (i < 0) {
        c.reply.Error(207, base::Sprintf("Invalid column name '%s'.", unquoteName(name)));
        return;
      }
      order.push_back(i);
    }
  } else {
    for (size_t i = 0; i < width; ++i) order.push_back(static_cast<int>(i));
  }
  // The rows: "1,'a'),(2,'b'" split at the closing and opening brackets.
  auto items = catalog::SplitList(c.match.Get("values"));
  if (!items) return c.reply.Error(105, "Unclosed quotation mark after the character string.");
  std::vector<Json> rows;
  Json row = Json::array();
  auto flush = [&]() -> bool {
    if (row.size() != order.size()) {
      c.reply.Error(213, "Column name or number of supplied values does not match table definition.");
      return false;
    }
    Json full = Json::array();
    for (size_t i = 0; i < width; ++i) full.push_back(nullptr);
    for (size_t i = 0; i < order.size(); ++i) full[order[i]] = row[i];
    rows.push_back(std::move(full));
    row = Json::array();
    return true;
  };
  for (std::string item : *items) {
    item = base::TrimSpace(item);
    bool ends = item.ends_with(")") && !literal(item);
    if (ends) item.pop_back();
    if (item.starts_with("(")) item.erase(0, 1);
    auto v = literal(item);
    if (!v) {
      c.reply.Error(50000, "sim: unsupported value in INSERT: " + base::TrimSpace(item));
      return;
    }
    row.push_back(*v);
    if (ends && !flush()) return;
  }
  if (!row.empty() && !flush()) return;
  for (auto& r : rows) (*t)["rows"].push_back(std::move(r));
  c.reply.Count(static_cast<int64_t>(rows.size()));
}

// One condition of a WHERE clause: column index and value.
struct Condition {
  int column;
  Json value;
};

void select(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json* t = table(c, *db);
  if (!t) return;
  std::vector<Condition> where;
  std::string clause = c.match.Get("where");
  while (!clause.empty()) {
    std::string lower = base::Lower(clause);
    size_t and_at = std::string::npos;
    for (size_t i = 0, quote = 0; i < lower.size(); ++i) {
      if (lower[i] == '\'') quote ^= 1;
      if (!quote && lower.compare(i, 5, " and ") == 0) {
        and_at = i;
        break;
      }
    }
    std::string cond = clause.substr(0, and_at);
    clause = and_at == std::string::npos ? "" : clause.substr(and_at + 5);
    auto eq = cond.find('=');
    int col = eq == std::string::npos ? -1 : columnIndex(c.state, *t, unquoteName(cond.substr(0, eq)));
    auto v = eq == std::string::npos ? std::nullopt : literal(cond.substr(eq + 1));
    if (col < 0 || !v) {
      c.reply.Error(50000, "sim: unsupported condition: " + base::TrimSpace(cond));
      return;
    }
    where.push_back({col, *v});
  }
  // The select list: *, columns or constants.
  std::vector<std::pair<Column, std::function<Value(const Json&)>>> out;
  auto items = catalog::SplitList(c.match.Get("cols"));
  for (const auto& item : items.value_or(std::vector<std::string>{})) {
    std::string it = base::TrimSpace(item);
    const Json& cols = (*t)["columns"];
    // Whole-number columns answer numbers, DATETIMEOFFSET columns their
    // type (values written "2024-03-05 14:07:09 +01:00"), the others text.
    auto column = [&](size_t i) {
      std::string type = catalog::Text(cols[i], "type");
      bool whole = type == "INT" || type == "BIGINT" || type == "SMALLINT" || type == "TINYINT" || type == "BIT";
      std::string name = catalog::Text(cols[i], "name");
      Column col = whole                        ? Column::BigInt(name)
                   : type == "DATETIMEOFFSET" ? Column::DateTimeOffset(name)
                                              : Column::NVarChar(name, 4000);
      out.push_back({col, [i, whole](const Json& r) {
                       const Json& v = r[i];
                       if (v.is_null() || whole) return Value::FromJSON(v);
                       return Value::Text(v.is_string() ? v.get<std::string>() : v.dump());
                     }});
    };
    if (it == "*") {
      for (size_t i = 0; i < cols.size(); ++i) column(i);
    } else if (int i = columnIndex(c.state, *t, unquoteName(it)); i >= 0) {
      column(static_cast<size_t>(i));
    } else if (auto v = literal(it)) {
      Json constant = *v;
      out.push_back({Column::NVarChar("", 4000), [constant](const Json&) { return Value::FromJSON(constant); }});
    } else {
      c.reply.Error(207, base::Sprintf("Invalid column name '%s'.", unquoteName(it)));
      return;
    }
  }
  std::vector<Column> columns;
  for (const auto& o : out) columns.push_back(o.first);
  ResultSet rs(columns);
  for (const auto& r : (*t)["rows"]) {
    bool keep = true;
    for (const auto& w : where) {
      const Json& v = r[w.column];
      keep = keep && !v.is_null() && (v == w.value || (v.is_string() && w.value.is_string() &&
                                                       catalog::Same(c.state, v.get<std::string>(), w.value.get<std::string>())) ||
                                      (!v.is_string() && w.value.is_string() && v.dump() == w.value.get<std::string>()));
    }
    if (!keep) continue;
    Row row;
    for (const auto& o : out) row.push_back(o.second(r));
    rs.Add(std::move(row));
  }
  c.reply.Rows(std::move(rs));
}

void RegisterTables(Registry& r) {
  for (const char* name : {"{name:table}", "{name:schema}.{name:table}"}) {
    std::string n(name);
    r.Statement("tables.create", "CREATE TABLE " + n + " ({any:columns})", createTable);
    r.Statement("tables.drop", "DROP TABLE " + n, [](Call& c) { dropTable(c, false); });
    r.Statement("tables.drop_if_exists", "DROP TABLE IF EXISTS " + n, [](Call& c) { dropTable(c, true); });
    r.Statement("tables.insert", "INSERT INTO " + n + " VALUES({any:values})", insert);
    r.Statement("tables.insert_columns", "INSERT INTO " + n + " ({any:cols}) VALUES({any:values})", insert);
    r.Statement("tables.select", "SELECT{any:cols}FROM " + n, select);
    r.Statement("tables.select_where", "SELECT{any:cols}FROM " + n + " WHERE {any:where}", select);
  }
}

SIM_RECOGNISERS(RegisterTables);

}  // namespace
}  // namespace tessaro::sim
