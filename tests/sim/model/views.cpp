// The evaluator of the simple SELECT (select.h) over the registered catalog
// views and without FROM: which items it models, the filter, the order and
// the columns of the answer.

#include "sim/model/views.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/model/select.h"

namespace tessaro::sim::views {
namespace {

using select::Condition;
using select::Expr;
using select::Statement;

// The SERVERPROPERTY names the state answers, with their state keys.
struct Property {
  const char* name;
  const char* key;
  bool number;
  bool empty_is_null;  // "" in the state reads as NULL
};
constexpr Property kProperties[] = {
    {"MachineName", "machine_name", false, false},     {"ServerName", "server_name", false, false},
    {"InstanceName", "instance_name", false, true},    {"ProductVersion", "product_version", false, false},
    {"EditionID", "edition_id", true, false},          {"EngineEdition", "engine_edition", true, false},
    {"Collation", "collation", false, true},
};

const Property* property(const Expr& e) {
  if (!base::EqualFold(e.name, "SERVERPROPERTY") || e.args.size() != 1 || e.args[0].kind != Value::Kind::Text)
    return nullptr;
  for (const auto& p : kProperties)
    if (base::EqualFold(p.name, e.args[0].s)) return &p;
  return nullptr;
}

bool noArgs(const Expr& e, const char* name) { return base::EqualFold(e.name, name) && e.args.empty(); }

// The column a constant, variable or function answers with (unnamed), or
// nothing when the simulator does not model it.
std::optional<Column> computedColumn(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Literal:
      // A text as long as it is (MAX beyond 4000), a number that fits INT
      // as INT, else BIGINT.
      if (e.literal.kind == Value::Kind::Text) {
        size_t n = std::max<size_t>(1, e.literal.s.size());
        return Column::NVarChar("", n > 4000 ? 0 : static_cast<int>(n));
      }
      if (e.literal.i > INT32_MAX || e.literal.i < INT32_MIN) return Column::BigInt("");
      return Column::Int("");
    case Expr::Kind::Variable:
      if (base::EqualFold(e.name, "SERVERNAME")) return Column::NVarChar("");
      if (base::EqualFold(e.name, "VERSION")) return Column::NVarChar("", 300);
      if (base::EqualFold(e.name, "SPID")) return Column::SmallInt("");
      return std::nullopt;
    case Expr::Kind::Function:
      if (noArgs(e, "DB_NAME") || noArgs(e, "ORIGINAL_LOGIN") || noArgs(e, "SUSER_SNAME")) return Column::NVarChar("");
      if (const Property* p = property(e)) return p->number ? Column::Int("") : Column::NVarChar("");
      return std::nullopt;
    case Expr::Kind::Column: return std::nullopt;
  }
  return std::nullopt;
}

// The value of a constant, variable or function computedColumn accepts.
Value computed(Call& c, const Expr& e) {
  if (e.kind == Expr::Kind::Literal) return e.literal;
  if (e.kind == Expr::Kind::Variable) {
    if (base::EqualFold(e.name, "SERVERNAME")) return catalog::PropertyText(c.state, "server_name");
    if (base::EqualFold(e.name, "VERSION")) return Value::Text("Simulated SQL Server " + c.state.Property("product_version"));
    return Value::Int(c.session.id);
  }
  if (noArgs(e, "DB_NAME")) return Value::Text(c.session.database);
  if (!base::EqualFold(e.name, "SERVERPROPERTY")) return Value::Text(c.session.login);
  const Property* p = property(e);
  if (p->number) {
    Json v = c.state.PropertyValue(p->key);
    return v.is_number() ? Value::Int(v.get<int64_t>()) : Value::Null();
  }
  Value v = catalog::PropertyText(c.state, p->key);
  // A default instance has no instance name: NULL, as on a server.
  return v.kind == Value::Kind::Text && v.s.empty() && p->empty_is_null ? Value::Null() : v;
}

bool numeric(const Column& col) {
  return col.type.kind == ColumnType::Kind::Int || col.type.kind == ColumnType::Kind::Bit;
}
bool textual(const Column& col) {
  return col.type.kind == ColumnType::Kind::NVarChar || col.type.kind == ColumnType::Kind::VarChar;
}

std::optional<int64_t> wholeNumber(const std::string& s) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// One column of the answer: a view column (source >= 0) or a computed
// item.
struct Output {
  Column column;
  int source = -1;
  Expr expr;
};

// One resolved condition or key.
struct Filter {
  int column;
  Condition condition;
};
struct Order {
  int output;  // the answer's column, or -1 for a view column
  int column;  // the view column when output is -1
  bool descending;
};

// What a statement asks of a view (null without FROM), checked: every
// column exists, every comparison is one the column's type takes, every
// key names something. Nothing when the statement asks for what the
// simulator does not model.
struct Plan {
  std::vector<Output> outputs;
  std::vector<Filter> filters;
  std::vector<Order> order;

  static std::optional<Plan> Make(const Statement& st, const View* view) {
    if (!view && !st.view.empty()) return std::nullopt;
    if (view && !base::EqualFold(st.view, view->name)) return std::nullopt;
    auto columnOf = [&](const std::string& name) -> int {
      if (!view) return -1;
      for (size_t i = 0; i < view->columns.size(); ++i)
        if (base::EqualFold(view->columns[i].name, name)) return static_cast<int>(i);
      return -1;
    };
    Plan p;
    for (const auto& item : st.items) {
      if (item.star) {
        if (!view) return std::nullopt;
        for (size_t i = 0; i < view->columns.size(); ++i) p.outputs.push_back({view->columns[i], static_cast<int>(i), Expr{}});
        continue;
      }
      Output out;
      if (item.expr.kind == Expr::Kind::Column) {
        out.source = columnOf(item.expr.name);
        if (out.source < 0) return std::nullopt;
        out.column = view->columns[out.source];
      } else {
        auto col = computedColumn(item.expr);
        if (!col) return std::nullopt;
        out.column = *col;
        out.expr = item.expr;
      }
      if (!item.alias.empty()) out.column.name = item.alias;
      p.outputs.push_back(std::move(out));
    }
    for (const auto& cond : st.where) {
      int col = columnOf(cond.column);
      if (col < 0) return std::nullopt;
      const Column& c = view->columns[col];
      bool text = cond.value.kind == Value::Kind::Text;
      bool fits = textual(c) ? text : numeric(c) && cond.op != Condition::Op::Like &&
                                          (!text || wholeNumber(cond.value.s));
      if (!fits) return std::nullopt;
      p.filters.push_back({col, cond});
    }
    for (const auto& key : st.order) {
      Order o{-1, -1, key.descending};
      if (key.name.empty()) {
        if (key.position > static_cast<int>(p.outputs.size())) return std::nullopt;
        o.output = key.position - 1;
      } else {
        for (size_t i = 0; i < p.outputs.size() && o.output < 0; ++i)
          if (base::EqualFold(p.outputs[i].column.name, key.name)) o.output = static_cast<int>(i);
        if (o.output < 0 && (o.column = columnOf(key.name)) < 0) return std::nullopt;
      }
      p.order.push_back(o);
    }
    return p;
  }
};

std::optional<Plan> planOf(const std::string& text, const View* view) {
  auto st = select::Parse(text);
  if (!st) return std::nullopt;
  return Plan::Make(*st, view);
}

bool keeps(const Row& row, const Filter& f) {
  const Value& v = row[f.column];
  if (v.IsNull()) return false;
  const Value& want = f.condition.value;
  if (f.condition.op == Condition::Op::Like) return select::Like(v.AsText(), want.s);
  bool equal = v.kind == Value::Kind::Text
                   ? base::Fold(v.s) == base::Fold(want.s)
                   : v.i == (want.kind == Value::Kind::Int ? want.i : *wholeNumber(want.s));
  return f.condition.op == Condition::Op::Equal ? equal : !equal;
}

// a before b (-1), after (1) or neither: NULL first, whole numbers and
// truth values by value, texts without regard to case, the rest by their
// text.
int compare(const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) return static_cast<int>(b.IsNull()) - static_cast<int>(a.IsNull());
  auto whole = [](const Value& v) { return v.kind == Value::Kind::Int || v.kind == Value::Kind::Bool; };
  if (whole(a) && whole(b)) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  std::string x = a.kind == Value::Kind::Text ? base::Fold(a.s) : a.AsText();
  std::string y = b.kind == Value::Kind::Text ? base::Fold(b.s) : b.AsText();
  return x < y ? -1 : x > y ? 1 : 0;
}

// Answers the statement of the call: the view's rows that pass the
// filters, in the order asked, with the answer's columns.
void answer(Call& c, const View* view) {
  auto plan = planOf(c.text, view);
  if (!plan) return c.reply.Error(50000, "sim: unrecognised statement: " + base::TrimSpace(c.text));
  std::vector<Row> rows = view ? view->rows(c) : std::vector<Row>{Row{}};
  std::vector<Row> kept;
  for (auto& row : rows) {
    bool keep = true;
    for (const auto& f : plan->filters) keep = keep && keeps(row, f);
    if (keep) kept.push_back(std::move(row));
  }
  std::vector<Row> out;
  for (const auto& row : kept) {
    Row r;
    for (const auto& o : plan->outputs) r.push_back(o.source >= 0 ? row[o.source] : computed(c, o.expr));
    out.push_back(std::move(r));
  }
  if (!plan->order.empty()) {
    std::vector<size_t> at(out.size());
    for (size_t i = 0; i < at.size(); ++i) at[i] = i;
    std::stable_sort(at.begin(), at.end(), [&](size_t a, size_t b) {
      for (const auto& o : plan->order) {
        int cmp = o.output >= 0 ? compare(out[a][o.output], out[b][o.output])
                                : compare(kept[a][o.column], kept[b][o.column]);
        if (cmp != 0) return o.descending ? cmp > 0 : cmp < 0;
      }
      return false;
    });
    std::vector<Row> sorted;
    for (size_t i : at) sorted.push_back(std::move(out[i]));
    out = std::move(sorted);
  }
  std::vector<Column> columns;
  for (const auto& o : plan->outputs) columns.push_back(o.column);
  ResultSet rs(std::move(columns));
  for (auto& r : out) rs.Add(std::move(r));
  c.reply.Rows(std::move(rs));
}

void RegisterConstants(Registry& r) {
  r.Statement("views.constants", "SELECT{any}", AnswerConstants,
              [](const std::string& text) { return planOf(text, nullptr).has_value(); });
}

SIM_RECOGNISERS(RegisterConstants);

}  // namespace

void AnswerConstants(Call& c) { answer(c, nullptr); }

void Register(Registry& r, View view) {
  auto v = std::make_shared<const View>(std::move(view));
  for (const std::string& from : {"sys." + v->name, "[sys].[" + v->name + "]"}) {
    r.Statement("views." + v->name, "SELECT{any}FROM " + from + "{any}", [v](Call& c) { answer(c, v.get()); },
                [v](const std::string& text) { return planOf(text, v.get()).has_value(); });
  }
}

}  // namespace tessaro::sim::views
