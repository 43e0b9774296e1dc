#pragma once
// Test runner for the resource handlers: a simulator, a server handle on
// it, an in-memory configuration folder (vorn::FS) with its per-user vault
// and SID map, and the three passes a target gets (test, apply, test): each
// builds the target's context and sorted resource map from the
// configuration files as the driver does, makes the target's plan of the
// entries (vorn::Plan) and runs it as the driver does: a plan with faults
// is sent nothing (its refusal is the pass's one result), else each entry
// goes to its handler with the reading the plan made, giving back the
// results, log lines and journal of the pass. Each pass is a run of its
// own, with its own SID map, unless a test makes several passes one run
// (ShareRun).
//
//   class LoginTest : public vorn::testing::HandlerRunner {};
//   TEST_F(LoginTest, Creates) {
//     Start(sim::test::DefaultState());
//     StoreCredential("app", "pa'ss");
//     Passes p = RunPasses(R"(resource "login" "app" { tessaro_credential = "app" })");
//     EXPECT_TRUE(p.test.Dirty());
//     EXPECT_EQ(p.apply.Statements(), (Texts{"CREATE LOGIN [app] WITH PASSWORD=N'_masked_' ;"}));
//     EXPECT_FALSE(p.retest.Dirty());
//   }

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/fs.h"
#include "base/utf8.h"
#include "base/visible.h"
#include "log/capture.h"
#include "log/log.h"
#include "ormo/logins.h"
#include "ormo/server.h"
#include "ormo/transaction.h"
#include "pkg/vault/local/local.h"
#include "sim/test/fixture.h"
#include "testutil/tempdir.h"
#include "vorn/config/fs.h"
#include "vorn/kit/handler_util.h"
#include "vorn/plan/plan.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/config/resource_file.h"
#include "vorn/config/resource_map.h"
#include "vorn/run/run_sidmap.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn::testing {

using Texts = std::vector<std::string>;

/// What one pass over the resources gave back.
struct Pass {
  std::vector<ProcessResult> results;      // one per resource processed, in order
  std::string log;                         // every line the logger wrote, CR LF ends
  std::vector<sim::JournalEntry> journal;  // every request the simulator received
  std::string instance;                    // the server's name heading the handlers' lines

  /// Whether any resource was dirty.
  bool Dirty() const {
    for (const auto& r : results)
      if (r.Dirty) return true;
    return false;
  }
  /// The first error, or none. A pass stops at the first resource that fails.
  base::Error Error() const {
    for (const auto& r : results)
      if (r.Error) return r.Error;
    return {};
  }
  /// The refusal of the plan's check as a handler says the same fault:
  /// the check's "type::id (file:line): range: cause" as "type::id @ range:
  /// cause", and its "type::id (file:line): cause" as the cause alone. A
  /// pass that was not refused, or that sent a change, gives what it did
  /// instead ("not refused: ...", "sent: ...").
  std::string Refusal() const {
    std::string err = Error().Message();
    if (results.size() != 1 || !results[0].Messages.empty() || results[0].Dirty) return "not refused: " + err;
    if (Texts sent = Changes(); !sent.empty()) return "sent: " + sent.front();
    static const std::regex place(R"(^(.*?) \([^()]*:[0-9]+\): (.*)$)");
    static const std::regex range(R"(^([^ ]+:[0-9]+,[0-9]+-[0-9,]+): (.*)$)");
    std::smatch m, r;
    if (!std::regex_match(err, m, place)) return "not refused: " + err;
    std::string rest = m[2];
    if (std::regex_match(rest, r, range)) return m[1].str() + " @ " + r[1].str() + ": " + r[2].str();
    return rest;
  }
  /// Refusal() for a pass the check refused, else the error as the handler
  /// gave it: for a table whose rows are refused before sending or fail at
  /// the handler.
  std::string Said() const {
    std::string refusal = Refusal();
    return refusal.starts_with("not refused: ") ? Error().Message() : refusal;
  }
  /// Every recorded statement of every result, in order.
  Texts Statements() const {
    Texts out;
    for (const auto& r : results)
      for (const auto& s : r.Scripts) out.push_back(s.Statement);
    return out;
  }
  /// The statements the pass's SQL lines show ("[instance] SQL: text" and
  /// "[instance] [db] SQL: text"), in order, the transaction framing left
  /// out: what a test pass tells the user the apply pass will run. A
  /// statement of many lines is shown on them, each continuation line
  /// marked: here its lines are joined again with line feeds.
  Texts Shown() const {
    Texts out;
    const std::string head = "[" + instance + "] ";
    bool inStatement = false;
    for (const auto& line : Lines("")) {
      if (inStatement && line.starts_with(log::kStatementContinued)) {
        out.back() += "\n" + line.substr(log::kStatementContinued.size());
        continue;
      }
      inStatement = false;
      bool trace = line.find(" => ") != std::string::npos && line.ends_with("]");
      if (!line.starts_with(head) || trace) continue;
      std::string_view rest = std::string_view(line).substr(head.size());
      if (rest.starts_with("[")) {
        size_t close = rest.find("] SQL: ");
        if (close == std::string_view::npos) continue;
        rest.remove_prefix(close + 2);
      }
      if (!rest.starts_with("SQL: ")) continue;
      out.emplace_back(rest.substr(5));
      inStatement = true;
    }
    std::erase_if(out, [](const std::string& s) { return Framing(s); });
    return out;
  }
  /// The statements recorded in the results, the transaction framing left out.
  Texts Ran() const {
    Texts out;
    for (auto& s : Statements())
      if (!Framing(s)) out.push_back(std::move(s));
    return out;
  }
  /// Whether statement only frames a transaction.
  static bool Framing(std::string_view statement) {
    if (statement.ends_with(";")) statement.remove_suffix(1);
    return statement == ormo::kBeginTransaction || statement == ormo::kCommitTransaction ||
           statement == ormo::kRollbackTransaction;
  }
  /// The log lines containing part, without their line ends.
  Texts Lines(std::string_view part) const {
    Texts out;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find("\r\n", start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      if (line.find(part) != std::string::npos) out.push_back(std::move(line));
      start = end + 2;
    }
    return out;
  }
  /// The statement texts of the journal's batches and RPCs whose text
  /// contains part (change statements: recognisers named like "logins.create").
  Texts Sent(std::string_view part) const {
    Texts out;
    for (const auto& e : journal)
      if (e.kind != "login" && e.text.find(part) != std::string::npos) out.push_back(e.text);
    return out;
  }
  /// The statement texts of the journal that change something: those that
  /// begin with a change keyword or a system procedure (the Agent
  /// properties reader aside), transactions included.
  Texts Changes() const {
    Texts out;
    for (const auto& e : journal)
      if (sim::test::IsChangeStatement(e)) out.push_back(e.text);
    return out;
  }
  /// How many requests of the journal the simulator's recogniser answered
  /// (reads: recognisers named like "logins.get").
  size_t Answered(std::string_view recogniser) const {
    size_t n = 0;
    for (const auto& e : journal) n += e.recogniser == recogniser;
    return n;
  }
  /// Whether text appears anywhere in the pass: a log line, a message, an
  /// error, a recorded statement or a journal entry (its JSON form).
  bool Shows(std::string_view text) const {
    if (log.find(text) != std::string::npos) return true;
    for (const auto& r : results) {
      if (r.Error.Message().find(text) != std::string::npos) return true;
      for (const auto& m : r.Messages)
        if (m.find(text) != std::string::npos) return true;
      for (const auto& s : r.Scripts)
        if (s.Statement.find(text) != std::string::npos) return true;
    }
    for (const auto& e : journal)
      if (e.ToJSON().dump().find(text) != std::string::npos) return true;
    return false;
  }
};

/// The three passes of one run.
struct Passes {
  Pass test, apply, retest;
};

class HandlerRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = std::make_shared<base::MemFS>();
    SetFS(fs_);
  }

  void TearDown() override {
    if (server_) server_->Close();
    SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {}));
  }

  /// Starts the simulator on state and opens the target's handle on it as
  /// that login (a sysadmin of the state), in database when one is given.
  void Start(sim::State state, std::string login = "sa", std::string password = "Simulat0r!",
             std::string database = "") {
    if (server_) server_->Close();
    sim_ = sim::test::StartServer(std::move(state));
    ASSERT_NE(sim_, nullptr);
    conhelm::Connection c;
    c.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
    c.User = std::move(login);
    c.Password = std::move(password);
    c.Database = std::move(database);
    auto h = ormo::NewServerCxn(c);
    ASSERT_FALSE(h.err) << h.err.Message();
    server_ = std::make_unique<ormo::Server>(std::move(h.value));
  }

  /// The target's context as the driver makes it: variables, server name and
  /// version name, its databases, the per-user vault.
  ParseContext TargetContext() const {
    ParseContext ctx = NewParseContext();
    ctx.ServerName = server_->InstanceName;
    auto version = server_->ProductVersionString();
    EXPECT_TRUE(version) << version.error().Message();
    if (version) ctx.ProductVersion = *version;
    ctx.VaultProvider = "local";
    EXPECT_FALSE(ctx.PopulateDatabases(*server_));
    for (const auto& [name, value] : variables_) ctx.AddVariable(name, value);
    return ctx;
  }

  /// Sets a variable of the target's context.
  void SetVariable(const std::string& name, std::string_view value) {
    variables_.emplace_back(name, hcl::Value::String(value));
  }

  /// The finished resource blocks of one configuration file text, in file
  /// order, as the resource-file parser gives them (not yet filtered by
  /// version: the map does that, and dispatch again).
  std::vector<ResourceBlock> Resources(std::string_view text, const std::string& file = "test.hcl") {
    ParseContext ctx = TargetContext();
    DSFile parsed;
    Diagnostics diags = GetResourceBlocksContext(&ctx, text, file, parsed);
    EXPECT_FALSE(diags.HasError()) << diags.AsError().Message();
    return parsed.Resources;
  }

  /// Puts a configuration file into the configuration folder.
  void WriteFile(const std::string& path, std::string_view text) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) {
      ASSERT_FALSE(fs_->MkdirAll(path.substr(0, slash), 0700));
    }
    ASSERT_FALSE(fs_->WriteFile(path, text, 0600));
  }

  /// One pass over given resources with the target's context, at the TRACE
  /// level; it stops at the first resource that fails, as the driver does.
  Pass RunPass(const std::vector<ResourceBlock>& resources, bool apply) {
    return pass(apply, [&](ParseContext&, Pass&) { return resources; });
  }

  /// One pass as the driver makes it: the target's context, the sorted
  /// resource map of the files (read from the configuration folder), and
  /// every entry in order. A map that cannot be built fails the pass (its
  /// error is the one result's Error).
  Pass RunFiles(const std::vector<std::string>& files, bool apply) {
    return pass(apply, [&](ParseContext& ctx, Pass& p) {
      std::vector<ResourceBlock> out;
      auto [map, diags] = ResourceMapFromFilesContext(files, &ctx);
      base::Error err = diags.HasError() ? diags.AsError() : map.Sort();
      if (err) {
        ProcessResult r = NewProcessResult();
        r.Error = err;
        p.results.push_back(std::move(r));
        return out;
      }
      for (const auto& key : map.KeyOrder) out.push_back(map.ObjectMap.at(key));
      return out;
    });
  }

  /// Test, apply and test again over the configuration file text (written
  /// as test.hcl). When neither of the first two passes failed, the
  /// statements the test pass showed must be those the apply pass ran, as
  /// multisets: the test pass is what the user confirms.
  Passes RunPasses(std::string_view text) {
    WriteFile("test.hcl", text);
    Passes p;
    p.test = RunFiles({"test.hcl"}, false);
    p.apply = RunFiles({"test.hcl"}, true);
    p.retest = RunFiles({"test.hcl"}, false);
    if (!p.test.Error() && !p.apply.Error()) ExpectSameStatements(p.test, p.apply);
    return p;
  }

  /// statement as Shown gives it: escaped as the console shows it, its
  /// line breaks as line feeds.
  static std::string ShownLines(std::string_view statement) {
    std::string out = base::Visible(statement, base::KeepLines::yes);
    for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    return out;
  }

  /// The statements test showed are those apply ran (as the console shows
  /// them), in any order.
  static void ExpectSameStatements(const Pass& test, const Pass& apply) {
    Texts shown = test.Shown(), ran = apply.Ran();
    for (auto& s : ran) s = ShownLines(s);
    std::sort(shown.begin(), shown.end());
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(shown, ran) << "the test pass showed other statements than the apply pass ran\n" << test.log;
  }

  /// The resources processed in order against srv as a pass does, in the
  /// given context: the target's plan reads each once, a plan with faults
  /// is sent nothing (its refusal is the one result), and each handler is
  /// given its reading. It stops at the first that fails.
  static std::vector<ProcessResult> Process(const std::vector<const ResourceBlock*>& resources, ParseContext& ctx,
                                            const ormo::Server& srv, bool apply) {
    Plan plan = Plan::Make(resources, ctx, srv);
    std::vector<ProcessResult> out;
    if (base::Error refused = plan.Refusal(srv.InstanceName)) {
      out.push_back(NewProcessResult());
      out.back().Error = std::move(refused);
      return out;
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
      out.push_back(plan.Process(i, ctx, srv, apply));
      ExpectNotMissedByTheCheck(out.back(), *plan.steps[i].resource);
      if (out.back().Error) break;
    }
    return out;
  }
  /// A handler refuses nothing the check before sending refuses: after a
  /// plan without faults, a refusal of that kind (ErrMissedByTheCheck) is
  /// a fault of the check, and fails the test.
  static void ExpectNotMissedByTheCheck(const ProcessResult& r, const ResourceBlock& rb) {
    EXPECT_FALSE(base::Is(r.Error, ErrMissedByTheCheck))
        << rb.Place() << ": the check before sending passed what the handler refused: " << r.Error.Message();
  }
  /// One resource processed as a pass processes it.
  static ProcessResult Process(const ResourceBlock& rb, ParseContext& ctx, const ormo::Server& srv, bool apply) {
    return Process(std::vector<const ResourceBlock*>{&rb}, ctx, srv, apply).front();
  }

  /// From now on every pass belongs to one run: its login resources share
  /// sids, the run's SID map, which must outlive the passes.
  void ShareRun(RunSIDMap& sids) { run_ = &sids; }

  /// Stores a credential in the per-user vault the handlers read.
  void StoreCredential(std::string_view name, std::string_view password, std::string_view login = "") {
    auto v = local::OpenFS(FS());
    ASSERT_TRUE(v) << v.error().Message();
    ASSERT_FALSE(v->Set(name, login, password));
  }

  /// The SID map file's text ("" when there is none).
  std::string SIDMapText() {
    auto text = fs_->ReadFile("state/sids.sidmap");
    return text ? *text : "";
  }

  /// From now on the simulator answers statements matching text (its
  /// pattern syntax) with error number and message.
  void FailStatements(std::string text, int32_t number, std::string message) {
    sim::Fault f;
    f.text = std::move(text);
    f.number = number;
    f.message = std::move(message);
    sim_->faults().Add(f);
  }

  /// Whether the simulator lets user log in with password.
  bool LogsIn(const std::string& user, const std::string& password) const {
    conhelm::Connection c = server_->Connection;
    c.User = user;
    c.Password = password;
    auto h = ormo::NewServerCxn(std::move(c));
    h.value.Close();
    return !h.err;
  }

  /// Reads or changes the simulator's state; the handle is told that what
  /// the server stores may have changed, as it would be by another program.
  template <class F>
  void WithState(F f) {
    sim_->WithState(f);
    // Someone else changed the server: what the handle read before may no
    // longer hold.
    if (server_) server_->NoteChange();
  }

  // A pass over the resources that gather(ctx, pass) gives.
  template <class Gather>
  Pass pass(bool apply, Gather gather) {
    Pass p;
    sim_->journal().Clear();
    {
      log::Capture capture;
      log::SetLevel(log::TRACE);
      ParseContext ctx = TargetContext();
      RunSIDMap own;
      ctx.SIDs = run_ != nullptr ? run_ : &own;
      const std::vector<ResourceBlock> resources = gather(ctx, p);
      std::vector<const ResourceBlock*> ordered;
      for (const auto& rb : resources) ordered.push_back(&rb);
      for (auto& r : Process(ordered, ctx, *server_, apply)) p.results.push_back(std::move(r));
      p.log = capture.Text();
    }
    p.instance = server_->InstanceName;
    p.journal = sim_->journal().Entries();
    return p;
  }

  testutil::UserDirs dirs_;  // the user's key and vault folders, per test
  std::shared_ptr<base::MemFS> fs_;
  std::unique_ptr<sim::Server> sim_;
  std::unique_ptr<ormo::Server> server_;
  std::vector<std::pair<std::string, hcl::Value>> variables_;
  RunSIDMap* run_ = nullptr;  // the passes' run, when a test shares one
};

}  // namespace tessaro::vorn::testing
