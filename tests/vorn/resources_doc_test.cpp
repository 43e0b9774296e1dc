// docs/resources.md against the program: a section for every resource type
// of the dispatch table and every composite block, and in each exactly the
// attributes its handler or block reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "vorn/config/composite.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/registry.h"
#include "vorn/run/dispatch.h"

namespace tessaro::vorn {
namespace {

// One section of the document: "resource login" or "block login.database".
struct Section {
  // Holds each table row's name once, taken from a first cell that is a backticked
  // lowercase-and-underscore word; rows with any other first cell are not read.
  std::set<std::string> attributes;         // the `name` of each table row
  // When two rows of one section share a name, the later line replaces the earlier one, so
  // compareRows checks only the last.
  std::map<std::string, std::string> rows;  // each row's line by that name
  // Stays empty when the section has no such line; problems() then reports it, since an empty text
  // starts with no wanted line.
  std::string others;                       // the "Other attributes: ..." line
};

// Reads the document line by line, with one section open at a time. A level 2 to 4 heading naming
// a resource or block opens the section keyed "resource login" or "block login.database". Any
// other heading closes it, so rows under it belong to nothing. A heading that repeats reuses the
// same map entry, which merges the rows of both.
std::map<std::string, Section> readSections(const std::string& doc) {
  static const std::regex heading(R"(^#{2,4} (resource|block) `([a-z_.]+)`)");
  static const std::regex row(R"(^\| `([a-z_]+)` \|)");
  std::map<std::string, Section> sections;
  Section* current = nullptr;
  std::istringstream in(doc);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, heading)) {
      // The pointer stays valid while later headings add entries, because inserting into a
      // std::map moves no existing element.
      current = &sections[m[1].str() + " " + m[2].str()];
    } else if (line.starts_with("#")) {
      current = nullptr;  // a section of its own, such as the common attributes
    } else if (current && std::regex_search(line, m, row)) {
      current->attributes.insert(m[1].str());
      current->rows[m[1].str()] = line;
    } else if (current && line.starts_with("Other attributes: ")) {
      current->others = line;
    }
  }
  return sections;
}

// problems() compares this text with starts_with, so the script-variables wording has no final
// period and the document may continue the sentence.
std::string othersLine(OtherAttributes o) {
  switch (o) {
    case OtherAttributes::Refused: return "Other attributes: refused.";
    case OtherAttributes::Ignored: return "Other attributes: ignored.";
    case OtherAttributes::ScriptVariables: break;
  }
  // Reached for ScriptVariables and for any value outside the enumeration.
  return "Other attributes: passed to the script as scripting variables";
}

// The word a row's type cell must begin with; a Map attribute, for example, needs a cell starting
// "map of texts".
std::string kindWord(AttrKind k) {
  switch (k) {
    case AttrKind::Text: return "text";
    case AttrKind::Bool: return "bool";
    case AttrKind::Number: return "number";
    case AttrKind::List: return "list";
    case AttrKind::Map: return "map of texts";
    case AttrKind::Any: break;
  }
  return "any";
}

// The second cell of a table row: the attribute's type.
std::string typeCell(const std::string& row) {
  // For "| `sid` | text, literal | ...", searching from index 1 skips the leading pipe, so the
  // first pipe found ends the name cell and the next ends the type cell; the result is "text,
  // literal".
  size_t first = row.find('|', 1);
  size_t second = first == std::string::npos ? first : row.find('|', first + 1);
  // A row with too few pipes yields "", which fails the kindWord check in compareRows.
  if (second == std::string::npos) return "";
  std::string cell = row.substr(first + 1, second - first - 1);
  size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
  return b == std::string::npos ? "" : cell.substr(b, e - b + 1);
}

// The fourth cell of a table row: whether the attribute is required.
std::string requiredCell(const std::string& row) {
  size_t at = 0;
  // Starting at index 0, the loop steps to the pipes after the first, second and third cells, so
  // at opens the fourth cell and end closes it.
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = row.find('|', at + 1);
  size_t end = at == std::string::npos ? at : row.find('|', at + 1);
  if (end == std::string::npos) return "";
  std::string cell = row.substr(at + 1, end - at - 1);
  size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
  return b == std::string::npos ? "" : cell.substr(b, e - b + 1);
}

// Compares each documented row of a resource type with the attribute's
// description: its kind and reading in the type cell, each value of its set
// and its length limit somewhere in the row.
void compareRows(const AttributeList& l, const Section& section, std::vector<std::string>& problems) {
  std::string where = "resource " + std::string(l.type) + ": ";
  for (const AttributeSpec& a : l.attributes) {
    auto it = section.rows.find(std::string(a.name));
    if (it == section.rows.end()) continue;  // reported as a missing line
    const std::string& row = it->second;
    std::string cell = typeCell(row);
    std::string name(a.name);
    if (!cell.starts_with(kindWord(a.kind))) problems.push_back(where + name + ": want type " + kindWord(a.kind));
    // Both markers count wherever they appear in the type cell, so "text, literal" and "literal
    // text" are read alike.
    bool literal = cell.find("literal") != std::string::npos;
    bool variables = cell.find("with variables") != std::string::npos;
    // An Any attribute must not be marked literal even when its reading is Literal; every other
    // kind must carry the marker exactly when its reading is Literal.
    if (literal != (a.reading == Reading::Literal && a.kind != AttrKind::Any))
      problems.push_back(where + name + (literal ? ": not literal" : ": want literal"));
    if (variables != (a.reading == Reading::Variables))
      problems.push_back(where + name + (variables ? ": not with variables" : ": want with variables"));
    // A value counts as named when its text occurs anywhere in the row, in any cell.
    for (std::string_view v : a.values)
      if (row.find(v) == std::string::npos) problems.push_back(where + name + ": value " + std::string(v) + " not named");
    // A limit of 128, for example, requires the text "128 characters" in the row.
    if (a.maxLength > 0 && row.find(std::to_string(a.maxLength) + " characters") == std::string::npos)
      problems.push_back(where + name + ": limit of " + std::to_string(a.maxLength) + " characters not named");
    // Only ranged attributes are checked, and each bound is looked for as plain decimal text, e.g.
    // Between(0, 120) needs "0" and "120".
    for (std::int64_t bound : {a.least, a.most})
      if (a.ranged && row.find(std::to_string(bound)) == std::string::npos)
        problems.push_back(where + name + ": bound " + std::to_string(bound) + " not named");
    // Always needs exactly "yes", UnlessAbsent exactly "unless ensure is absent", and Optional
    // anything else, such as a blank cell.
    std::string required = requiredCell(row);
    if (a.need == Need::Always && required != "yes") problems.push_back(where + name + ": want required \"yes\"");
    if (a.need == Need::UnlessAbsent && required != "unless ensure is absent")
      problems.push_back(where + name + ": want required \"unless ensure is absent\"");
    // Required attributes are the rows' alone.
    if (a.need == Need::Optional && (required == "yes" || required.starts_with("unless")))
      problems.push_back(where + name + ": documented as required");
  }
}

// Compares the sections of one kind ("resource" or "block") with what the
// program knows of it, name by name.
void compare(std::string_view kind, const std::map<std::string, std::set<std::string>>& known,
             const std::map<std::string, Section>& sections, std::vector<std::string>& problems) {
  // Checks both directions: each known name needs a section, each known attribute a row, and each
  // documented row a known attribute. Iteration follows the sorted maps and sets, so the reported
  // lines come out in alphabetical order.
  for (const auto& [name, attrs] : known) {
    auto it = sections.find(std::string(kind) + " " + name);
    if (it == sections.end()) {
      problems.push_back(std::string(kind) + " " + name + ": no section");
      continue;
    }
    for (const auto& a : attrs)
      if (!it->second.attributes.contains(a)) problems.push_back(it->first + ": no line for attribute " + a);
    for (const auto& a : it->second.attributes)
      if (!attrs.contains(a)) problems.push_back(it->first + ": documented attribute " + a + " is unknown");
  }
  // Catches sections of this kind whose name the program lacks; substr drops the kind and the
  // blank that follows it.
  for (const auto& [key, section] : sections)
    if (key.starts_with(std::string(kind) + " ") && !known.contains(key.substr(kind.size() + 1)))
      problems.push_back(key + ": documented but unknown");
}

// Every difference between the document and the program, one text each.
std::vector<std::string> problems(const std::string& doc, const std::vector<AttributeList>& lists,
                                  const std::vector<CompositeSchema>& blocks) {
  // Problems come out in a fixed order: the "Other attributes" and row checks for each list in
  // list order, then the resource name comparison, then the block comparison.
  std::map<std::string, Section> sections = readSections(doc);
  std::vector<std::string> out;

  std::map<std::string, std::set<std::string>> types;
  for (const AttributeList& l : lists) {
    // Lists with the same type name share one entry, so their attribute names merge.
    auto& attrs = types[std::string(l.type)];
    for (std::string_view n : l.names())
      if (n != "ensure") attrs.insert(std::string(n));  // every resource takes ensure
    auto it = sections.find("resource " + std::string(l.type));
    // When the section is missing, the row and others checks are skipped and only compare()
    // reports "no section".
    if (it != sections.end() && !it->second.others.starts_with(othersLine(l.others)))
      out.push_back(it->first + ": want \"" + othersLine(l.others) + "\"");
    if (it != sections.end()) compareRows(l, it->second, out);
  }
  compare("resource", types, sections, out);

  std::map<std::string, std::set<std::string>> composites;
  for (const CompositeSchema& b : blocks) {
    // Only the names in a block's schema are compared; block rows get no type or required checks.
    auto& attrs = composites[std::string(b.path)];
    for (const auto& a : b.schema->attributes) attrs.insert(a.name);
  }
  compare("block", composites, sections, out);
  return out;
}

std::string readDoc() {
  // Without the variable, the path is taken relative to the current directory.
  const char* root = std::getenv("TESSARO_SOURCE_DIR");
  auto text = base::ReadFile(std::string(root ? root : ".") + "/docs/resources.md");
  // On failure the test fails with the read error, and an empty document is returned, so every
  // type and block is then reported as having no section.
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().Message());
  return text ? *text : std::string();
}

// Each entry ends in a newline, so an empty vector gives "", the text the tests expect.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += e + "\n";
  return s;
}

TEST(ResourcesDoc, DocumentsEveryTypeBlockAndAttributeTheProgramKnows) {
  EXPECT_EQ(joined(problems(readDoc(), HandlerAttributeLists(), CompositeSchemas())), "");
}

// listed is sorted before the comparison, so the two match only when HandledResourceTypes gives
// the same names in that same sorted order.
TEST(ResourcesDoc, TheAttributeListsCoverTheDispatchTable) {
  std::vector<std::string_view> listed;
  for (const AttributeList& l : HandlerAttributeLists()) listed.push_back(l.type);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, HandledResourceTypes());
}

// The description of one attribute in a copy of the lists.
AttributeSpec& docSpecOf(std::vector<AttributeList>& lists, std::string_view type, std::string_view name) {
  // Searches every list for the pair. With no match it records a failure and returns the first
  // attribute of the first list so the caller can still assign, which needs that list to be
  // non-empty.
  for (auto& l : lists)
    for (auto& a : l.attributes)
      if (l.type == type && a.name == name) return a;
  ADD_FAILURE() << "no attribute " << name << " of " << type;
  return lists.front().attributes.front();
}

// Each case changes fresh copies of the program's lists, the blocks and the document, then expects
// exactly its own problem text. It therefore relies on the unchanged document matching the
// program, as the first test checks.
TEST(ResourcesDoc, EveryChangeOnOneSideIsFound) {
  const std::string doc = readDoc();
  using Change = void (*)(std::vector<AttributeList>&, std::vector<CompositeSchema>&, std::string&);
  struct Case {
    const char* what;
    Change change;
    std::string want;
  };
  // Kept static because the CompositeSchema added below stores its address, which must still be
  // valid when problems() runs.
  static const hcl::BodySchema extraBlock{{{"name"}, {"grace_days"}}, {}};
  const std::vector<Case> cases = {
      {"an attribute added to a handler",
       [](auto& lists, auto&, auto&) {
         for (auto& l : lists)
           if (l.type == "login") l.attributes.push_back({"password_days", AttrKind::Number});
       },
       "resource login: no line for attribute password_days\n"},
      {"an attribute a handler no longer reads",
       [](auto& lists, auto&, auto&) {
         for (auto& l : lists)
           if (l.type == "agent") l.attributes = {{"max_history", AttrKind::Number}};
       },
       "resource agent: documented attribute max_job_history is unknown\n"},
      {"a new resource type",
       [](auto& lists, auto&, auto&) {
         // The new type has no section, so only "no section" is expected: compareRows is skipped
         // and no rows can be unknown.
         lists.push_back({"availability_group", {{"name"}}, OtherAttributes::Refused});
       },
       "resource availability_group: no section\n"},
      {"a documented type without a handler",
       [](auto&, auto&, auto& d) { d += "\n### resource `server_role`\n\n| `name` | text | | | |\n"; },
       "resource server_role: documented but unknown\n"},
      {"a handler that starts to refuse other attributes",
       [](auto& lists, auto&, auto&) {
         for (auto& l : lists)
           if (l.type == "configuration") l.others = OtherAttributes::Refused;
       },
       "resource configuration: want \"Other attributes: refused.\"\n"},
      {"an attribute whose kind changes",
       [](auto& lists, auto&, auto&) { docSpecOf(lists, "database", "rcsi").kind = AttrKind::Text; },
       "resource database: rcsi: want type text\n"},
      {"an attribute that starts to take variables",
       [](auto& lists, auto&, auto&) { docSpecOf(lists, "login", "sid").reading = Reading::Variables; },
       "resource login: sid: not literal\nresource login: sid: want with variables\n"},
      {"a value added to a set",
       [](auto& lists, auto&, auto&) {
         AttributeSpec& a = docSpecOf(lists, "agent_job_schedule", "frequency");
         // OneOf returns an updated description; assigning it back changes the copy that
         // problems() reads.
         a = a.OneOf({"once", "monthly"});
       },
       "resource agent_job_schedule: frequency: value monthly not named\n"},
      {"a new length limit",
       [](auto& lists, auto&, auto&) {
         AttributeSpec& a = docSpecOf(lists, "agent_job", "owner");
         a = a.AtMost(64);
       },
       "resource agent_job: owner: limit of 64 characters not named\n"},
      {"a new range",
       [](auto& lists, auto&, auto&) {
         AttributeSpec& a = docSpecOf(lists, "agent_job_step", "retry_interval");
         a = a.Between(0, 120);
       },
       "resource agent_job_step: retry_interval: bound 120 not named\n"},
      {"an attribute that becomes required",
       [](auto& lists, auto&, auto&) {
         AttributeSpec& a = docSpecOf(lists, "agent_alert", "severity");
         a = a.Required(Need::Always);
       },
       "resource agent_alert: severity: want required \"yes\"\n"},
      {"a required attribute that no longer is",
       [](auto& lists, auto&, auto&) { docSpecOf(lists, "agent_job_step", "job").need = Need::Optional; },
       "resource agent_job_step: job: documented as required\n"},
      {"an attribute added to a composite block",
       [](auto&, auto& blocks, auto&) {
         // The sql_logins block is replaced by one whose schema has only name and grace_days. The
         // expected text lists the missing lines before the unknown ones, each group alphabetical,
         // as compare() reports them.
         std::erase_if(blocks, [](const CompositeSchema& b) { return b.path == "sql_logins"; });
         blocks.push_back({"sql_logins", &extraBlock});
       },
       "block sql_logins: no line for attribute grace_days\n"
       "block sql_logins: no line for attribute name\n"
       "block sql_logins: documented attribute is_expiration_checked is unknown\n"
       "block sql_logins: documented attribute is_policy_checked is unknown\n"},
  };
  // The copies are remade for each case, so one case's change never reaches the next.
  for (const Case& c : cases) {
    std::vector<AttributeList> lists = HandlerAttributeLists();
    std::vector<CompositeSchema> blocks = CompositeSchemas();
    std::string d = doc;
    c.change(lists, blocks, d);
    EXPECT_EQ(joined(problems(d, lists, blocks)), c.want) << c.what;
  }
}

}  // namespace
}  // namespace tessaro::vorn
