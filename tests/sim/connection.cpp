#include "sim/connection.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/encoder.h"
#include "sim/model/catalog.h"
#include "sim/tds/login7.h"
#include "sim/tds/packet.h"
#include "sim/tds/prelogin.h"
#include "sim/tds/request.h"
#include "sim/tds/tokens.h"

namespace tessaro::sim {
namespace {

constexpr size_t kPreLoginPacketSize = 4096;

// The parameter names of a declaration list "@a INT, @b NVARCHAR(10)".
std::vector<std::string> DeclaredNames(std::string_view decl) {
  std::vector<std::string> names;
  int depth = 0;
  bool want = true;
  for (size_t i = 0; i < decl.size(); ++i) {
    char c = decl[i];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == ',' && depth == 0) want = true;
    else if (c == '@' && want) {
      size_t e = i + 1;
      while (e < decl.size() && (std::isalnum(static_cast<unsigned char>(decl[e])) || decl[e] == '_' ||
                                 decl[e] == '@' || decl[e] == '#' || decl[e] == '$'))
        ++e;
      names.emplace_back(decl.substr(i, e - i));
      want = false;
      i = e - 1;
    }
  }
  return names;
}

/// How a request ended for the connection.
enum class Flow { Continue, Cancelled, Close };

class Connection {
 public:
  Connection(Server::Shared& s, int fd, int id) : s_(s), ch_(fd) { session_.id = id; }

  void Run(Admission admission) {
    ch_.SetDeadline(tds::Channel::Clock::now() + s_.login_timeout);
    if (!preLogin()) return;
    if (admission == Admission::Refuse) {
      refuse();
      return;
    }
    if (!login()) return;
    while (!s_.stopping) {
      ch_.SetDeadline(tds::Channel::Clock::now() + s_.idle_timeout);
      auto msg = tds::ReadMessage(ch_);
      if (!msg) return;
      // The reply must go out within the idle time-out too.
      ch_.SetDeadline(tds::Channel::Clock::now() + s_.idle_timeout);
      if (request(*msg) == Flow::Close) return;
    }
  }

 private:
  std::string serverName() {
    std::lock_guard lock(s_.state_mu);
    return s_.state.Property("server_name");
  }

  JournalEntry entry(std::string kind) {
    JournalEntry e;
    e.connection = session_.id;
    e.request = requests_;
    e.kind = std::move(kind);
    e.login = session_.login;
    e.database = session_.database;
    return e;
  }

  base::Error send(std::string_view tokens) {
    return tds::WriteMessage(ch_, tds::PacketType::Reply, tokens, packet_size_);
  }

  // PRELOGIN, then the TLS handshake when encryption was agreed. The login
  // record arrives in login_ (read here, because with login-only
  // encryption it may come encrypted or not, as the client chose).
  bool preLogin() {
    auto msg = tds::ReadRawMessage(ch_);
    if (!msg || msg->type != tds::PacketType::PreLogin) return false;
    auto req = tds::ParsePreLogin(msg->payload);
    if (!req) return false;
    auto enc = tds::NegotiateEncryption(req->encryption, s_.tls != nullptr);
    std::string version;
    {
      std::lock_guard lock(s_.state_mu);
      version = s_.state.Property("product_version");
    }
    if (tds::WriteRawMessage(ch_, tds::PacketType::Reply, tds::BuildPreLoginReply(enc, version), kPreLoginPacketSize))
      return false;
    if (enc == tds::Encryption::NotSupported) return readLogin(false);
    if (enc == tds::Encryption::On) {
      if (s_.tls->Handshake(ch_, kPreLoginPacketSize, {})) return false;
      encryption_ = "full";
      return readLogin(false);
    }
    // Login-only encryption: a client may still send its login in clear.
    auto next = tds::ReadRawMessage(ch_);
    if (!next) return false;
    if (next->type != tds::PacketType::PreLogin) {
      login_payload_ = std::move(next->payload);
      return next->type == tds::PacketType::Login7;
    }
    if (s_.tls->Handshake(ch_, kPreLoginPacketSize, next->payload)) return false;
    encryption_ = "login";
    return readLogin(true);
  }

  bool readLogin(bool then_plain) {
    auto msg = tds::ReadMessage(ch_);
    if (!msg || msg->type != tds::PacketType::Login7) return false;
    login_payload_ = std::move(msg->payload);
    if (then_plain) ch_.DetachTLS();
    return true;
  }

  // A client beyond the connection limit: its login fails as on a server
  // whose user connections are all taken.
  void refuse() {
    auto l = tds::ParseLogin7(login_payload_);
    std::string().swap(login_payload_);
    auto e = entry("login");
    if (l) {
      e.login = l->user;
      e.application = l->application;
    }
    e.encryption = encryption_;
    loginFailed({{17809, 1, 20,
                  base::Sprintf("Could not connect because the maximum number of '%d' user connections has already "
                                "been reached. The system administrator can use sp_configure to increase the "
                                "maximum value. The connection has been closed.",
                                s_.max_connections),
                  serverName(), "", 1}},
                std::move(e));
  }

  bool loginFailed(const std::vector<tds::ServerMessage>& errors, JournalEntry e) {
    tds::TokenWriter w;
    for (const auto& m : errors) w.Error(m);
    w.Done(tds::kDone, tds::kDoneError, 0);
    e.outcome = "error";
    e.error = errors.front().number;
    e.message = errors.front().text;
    s_.journal.Add(std::move(e));
    send(w.Take());
    return false;
  }

  bool login() {
    auto l = tds::ParseLogin7(login_payload_);
    std::string().swap(login_payload_);
    if (!l) return false;
    session_.login = l->user;
    session_.application = l->application;
    session_.host = l->host;
    uint32_t ps = l->packet_size == 0 ? 4096 : l->packet_size;
    session_.packet_size = std::clamp<uint32_t>(ps, 512, 32767);
    auto e = entry("login");
    e.application = l->application;
    e.encryption = encryption_;
    std::string server = serverName();
    auto failure = [&](int32_t number, uint8_t severity, std::string text) {
      return tds::ServerMessage{number, 1, severity, std::move(text), server, "", 1};
    };
    if (auto f = s_.faults.Check("login", "")) {
      e.recogniser = "login";
      if (f->action == Fault::Action::Drop) {
        e.outcome = "dropped";
        s_.journal.Add(std::move(e));
        return false;
      }
      if (f->action == Fault::Action::Hang) {
        e.outcome = "cancelled";
        s_.journal.Add(std::move(e));
        while (!s_.stopping && !ch_.WaitReadable(200)) {
        }
        return false;
      }
      return loginFailed({failure(f->number, f->severity, f->message)}, std::move(e));
    }
    std::string database;
    {
      std::lock_guard lock(s_.state_mu);
      if (l->integrated)
        return loginFailed({failure(18452, 14,
                                    "Login failed. The login is from an untrusted domain and cannot be used with "
                                    "Integrated authentication.")},
                           std::move(e));
      State::Reading reading(s_.state);  // the login step changes nothing in the document
      Json* login = s_.state.FindLogin(l->user);
      bool ok = login && !login->value("disabled", false) && PasswordMatches(*login, l->password);
      if (!ok) return loginFailed({failure(18456, 14, base::Sprintf("Login failed for user '%s'.", l->user))}, std::move(e));
      session_.login = (*login)["name"].get<std::string>();
      std::string wanted = l->database.empty() ? login->value("default_database", "master") : l->database;
      Json* db = s_.state.FindDatabase(wanted);
      if (!db || db->value("state", "ONLINE") != "ONLINE")
        return loginFailed({failure(4060, 11,
                                    base::Sprintf("Cannot open database \"%s\" requested by the login. The login failed.",
                                                  wanted)),
                            failure(18456, 14, base::Sprintf("Login failed for user '%s'.", l->user))},
                           std::move(e));
      database = (*db)["name"].get<std::string>();
      s_.state.Enter(session_.id, session_.login, database);
      s_.state.Watch(session_.id, [this] { return ch_.PeerClosed(); });
    }
    tds_version_ = std::min(l->tds_version, tds::kTDS74);
    session_.database = database;
    tds::TokenWriter w;
    w.EnvChange(tds::kEnvDatabase, database, "master");
    w.Info({5701, 2, 0, base::Sprintf("Changed database context to '%s'.", database), server, "", 1});
    w.EnvChangeCollation(tds::DefaultCollation());
    w.EnvChange(tds::kEnvLanguage, "us_english", "");
    w.Info({5703, 1, 0, "Changed language setting to us_english.", server, "", 1});
    std::string version;
    {
      std::lock_guard lock(s_.state_mu);
      version = s_.state.Property("product_version");
    }
    w.LoginAck(tds_version_ < 0x72000000 ? tds::kTDS74 : tds_version_, "Microsoft SQL Server", version);
    auto ps_text = std::to_string(session_.packet_size);
    w.EnvChange(tds::kEnvPacketSize, ps_text, ps_text);
    w.Done(tds::kDone, 0, 0);
    e.login = session_.login;
    e.database = database;
    e.outcome = "ok";
    s_.journal.Add(std::move(e));
    if (send(w.Take())) return false;
    packet_size_ = session_.packet_size;
    return true;
  }

  Flow request(const tds::Message& msg) {
    ++requests_;
    switch (msg.type) {
      case tds::PacketType::SQLBatch: {
        auto text = tds::ParseSQLBatch(msg.payload);
        if (!text) return Flow::Close;
        ReplyEncoder enc(false, serverName());
        Flow f = statements(*text, {}, "batch", "", enc);
        if (f == Flow::Close) return f;
        return send(enc.Finish()) ? Flow::Close : Flow::Continue;
      }
      case tds::PacketType::RPC: return rpc(msg.payload);
      case tds::PacketType::Attention: {
        // A cancel that came after the reply was complete.
        auto e = entry("attention");
        e.outcome = "ok";
        s_.journal.Add(std::move(e));
        tds::TokenWriter w;
        w.Done(tds::kDone, tds::kDoneAttention, 0);
        return send(w.Take()) ? Flow::Close : Flow::Continue;
      }
      default: {
        auto e = entry("unsupported");
        e.text = base::Sprintf("packet type 0x%02x", static_cast<int>(msg.type));
        e.outcome = "error";
        e.error = 50000;
        e.message = "sim: unsupported request " + e.text;
        ReplyEncoder enc(false, serverName());
        Reply r;
        r.Error(50000, e.message);
        s_.journal.Add(std::move(e));
        enc.Statement(r, session_);
        return send(enc.Finish()) ? Flow::Close : Flow::Continue;
      }
    }
  }

  Flow rpc(std::string_view payload) {
    auto calls = tds::ParseRPC(payload);
    if (!calls) {
      // A malformed request: nothing runs, the client hears why.
      auto e = entry("rpc");
      ReplyEncoder enc(false, serverName());
      Reply r;
      r.Error(50000, "sim: " + calls.error().Message());
      finishStatement(std::move(e), r, enc);
      return send(enc.Finish()) ? Flow::Close : Flow::Continue;
    }
    std::string out;
    for (size_t i = 0; i < calls->size(); ++i) {
      auto& call = (*calls)[i];
      ReplyEncoder enc(true, serverName());
      Flow f = Flow::Continue;
      if (base::EqualFold(call.procedure, "sp_executesql")) {
        f = executeSQL(call, enc);
      } else {
        f = procedure(call, enc);
      }
      if (f == Flow::Close) return f;
      out += enc.Finish(i + 1 == calls->size() || f == Flow::Cancelled);
      if (f == Flow::Cancelled) break;
    }
    return send(out) ? Flow::Close : Flow::Continue;
  }

  // sp_executesql: the statement (the first parameter, whatever a client
  // names it), the declarations (the second), then the values, which take
  // their names from the declarations when sent without names. A USE
  // inside it lasts until it returns.
  Flow executeSQL(const tds::RPCCall& call, ReplyEncoder& enc) {
    std::string stmt;
    std::vector<Param> params;
    std::vector<std::string> declared;
    size_t next = 0;
    for (size_t i = 0; i < call.params.size(); ++i) {
      Param p = call.params[i];
      if (i == 0) {
        stmt = p.value.AsText();
        continue;
      }
      if (i == 1) {
        p.name = "@params";
        declared = DeclaredNames(p.value.AsText());
      } else if (p.name.empty() && next < declared.size()) {
        p.name = declared[next++];
      }
      params.push_back(std::move(p));
    }
    std::string before = session_.database;
    Flow f = statements(stmt, params, "rpc", "sp_executesql", enc);
    if (f != Flow::Continue) return f;
    if (session_.database != before) {
      enc.DatabaseChange(before, session_.database);
      session_.database = before;
    }
    return f;
  }

  Flow procedure(const tds::RPCCall& call, ReplyEncoder& enc) {
    auto e = entry("rpc");
    e.procedure = call.procedure;
    e.params = call.params;
    Reply reply;
    auto found = s_.registry.FindProcedure(call.procedure);
    if (!found) {
      reply.Error(50000, "sim: unrecognised procedure: " + call.procedure);
    } else {
      e.recogniser = found->recogniser->name;
      std::optional<Fault> after;
      if (auto fl = fault(found->recogniser->name, Normalize(call.procedure), e, enc, reply, after)) return *fl;
      if (reply.items.empty()) run(*found, call.procedure, call.params, reply);
      if (reply.waits) return unanswered(std::move(e), enc);
      if (after && !nullColumn(*after, reply, e)) return loseAnswer(*after, std::move(e), reply, enc);
    }
    return finishStatement(std::move(e), reply, enc);
  }

  // Applies a fault that selects this request. A value means the request
  // ends there (closed, or cancelled with the attention DONE written).
  std::optional<Flow> fault(const std::string& recogniser, const std::string& normal, JournalEntry& e,
                            ReplyEncoder& enc, Reply& reply, std::optional<Fault>& after) {
    auto f = s_.faults.Check(recogniser, normal);
    if (!f) return std::nullopt;
    switch (f->action) {
      case Fault::Action::DropAfter:
      case Fault::Action::HangAfter:
      case Fault::Action::NullColumn: after = *f; return std::nullopt;
      case Fault::Action::Error: reply.Error(f->number, f->message, f->severity); return std::nullopt;
      case Fault::Action::Drop:
        e.outcome = "dropped";
        s_.journal.Add(std::move(e));
        return Flow::Close;
      case Fault::Action::Hang: return unanswered(std::move(e), enc);
      case Fault::Action::Stall: {
        bool attention = false;
        if (stall(attention) && !attention) return std::nullopt;  // released: the request runs
        e.outcome = attention ? "cancelled" : "dropped";
        s_.journal.Add(std::move(e));
        if (!attention) return Flow::Close;
        enc.Attention();
        return Flow::Cancelled;
      }
    }
    return std::nullopt;
  }

  // Sends nothing for the request until the client cancels it (then the
  // attention DONE is written) or leaves: a Hang fault, or a statement
  // that waits for other sessions, which in the simulator never leave.
  Flow unanswered(JournalEntry e, ReplyEncoder& enc) {
    bool cancelled = hang();
    e.outcome = cancelled ? "cancelled" : "dropped";
    s_.journal.Add(std::move(e));
    if (!cancelled) return Flow::Close;
    enc.Attention();
    return Flow::Cancelled;
  }

  // Holds a request until the test releases it, keeping back what the
  // client sends meanwhile: attention tells whether an ATTENTION came.
  // False when the client left or the server stopped first.
  bool stall(bool& attention) {
    // Noted before the request counts as held: a Release that follows
    // WaitHeld always ends this stall.
    std::uint64_t since = s_.faults.Releases();
    s_.faults.Held(true);
    struct Unheld {
      Faults& f;
      ~Unheld() { f.Held(false); }
    } unheld{s_.faults};
    while (!s_.stopping && s_.faults.Releases() == since) {
      if (!ch_.WaitReadable(50)) continue;
      ch_.SetDeadline(tds::Channel::Clock::now() + s_.idle_timeout);
      auto msg = tds::ReadMessage(ch_);
      if (!msg) return false;
      if (msg->type == tds::PacketType::Attention) attention = true;
    }
    return !s_.stopping;
  }

  // Applies a NullColumn fault to the answer of a request that ran, noting
  // the column in the entry when some row had it: true when f was one (the
  // answer goes out), false for a fault that loses the answer.
  static bool nullColumn(const Fault& f, Reply& reply, JournalEntry& e) {
    if (f.action != Fault::Action::NullColumn) return false;
    for (auto& item : reply.items) {
      if (item.kind != Reply::Item::Kind::Rows) continue;
      for (size_t i = 0; i < item.rows.columns.size(); ++i) {
        if (!base::EqualFold(item.rows.columns[i].name, f.column)) continue;
        for (auto& row : item.rows.rows) row.at(i) = Value();
        if (!item.rows.rows.empty()) e.nulled = f.column;
      }
    }
    return true;
  }

  // Loses the answer of a request that ran (DropAfter, HangAfter): the
  // journal tells what became of it.
  Flow loseAnswer(const Fault& f, JournalEntry e, const Reply& reply, ReplyEncoder& enc) {
    if (const SqlMessage* err = reply.FirstError()) {
      e.error = err->number;
      e.message = err->text;
    }
    bool cancelled = f.action == Fault::Action::HangAfter && hang();
    e.outcome = cancelled ? "answer-cancelled" : "answer-dropped";
    s_.journal.Add(std::move(e));
    if (!cancelled) return Flow::Close;
    enc.Attention();
    return Flow::Cancelled;
  }

  // Waits for the client's ATTENTION; false when it left or the server
  // stopped first.
  bool hang() {
    s_.faults.Held(true);
    struct Unheld {
      Faults& f;
      ~Unheld() { f.Held(false); }
    } unheld{s_.faults};
    while (!s_.stopping) {
      if (!ch_.WaitReadable(200)) continue;
      ch_.SetDeadline(tds::Channel::Clock::now() + s_.idle_timeout);
      auto msg = tds::ReadMessage(ch_);
      if (!msg) return false;
      if (msg->type == tds::PacketType::Attention) return true;
    }
    return false;
  }

  void run(const Registry::Found& found, const std::string& text, const std::vector<Param>& params, Reply& reply) {
    std::lock_guard lock(s_.state_mu);
    Call c{s_.state, session_, text, found.captures, params, reply};
    s_.state.Enter(session_.id, session_.login, session_.database);
    bool reads = found.recogniser->reads && s_.registry.WorkOf(found.recogniser->name) == Work::None;
    try {
      std::optional<State::Reading> reading;
      if (reads) reading.emplace(s_.state);
      found.recogniser->handler(c);
    } catch (const std::exception& ex) {
      reply.items.clear();
      reply.Error(50000, base::Sprintf("sim: recogniser %s failed: %s", found.recogniser->name, ex.what()));
    }
    // A statement that may have changed the document leaves no index behind.
    if (!reads) s_.state.Changed();
    for (const auto& item : reply.items)
      if (item.kind == Reply::Item::Kind::Database) s_.state.Enter(session_.id, session_.login, item.database);
    if (!reply.FirstError()) {
      switch (s_.registry.WorkOf(found.recogniser->name)) {
        case Work::Begin: s_.state.BeginWork(session_.id); break;
        case Work::Commit: s_.state.CommitWork(session_.id); break;
        case Work::Rollback: s_.state.RollbackWork(session_.id); break;
        case Work::None: break;
      }
    }
  }

  Flow finishStatement(JournalEntry e, const Reply& reply, ReplyEncoder& enc) {
    if (const SqlMessage* err = reply.FirstError()) {
      e.outcome = "error";
      e.error = err->number;
      e.message = err->text;
    } else {
      e.outcome = "ok";
    }
    s_.journal.Add(std::move(e));
    enc.Statement(reply, session_);
    return Flow::Continue;
  }

  // The server ends a statement where the next one begins, semicolon or
  // not: a text of several lines that no recogniser takes whole is read as
  // statements each made of whole lines, when every one is recognised (the
  // longest first from the top). Nothing when no such reading exists.
  std::optional<std::vector<std::pair<std::string, std::optional<Registry::Found>>>> statementsOnLines(
      const std::string& text) {
    constexpr size_t kMaxLines = 64;  // the readings tried grow with the square of the lines
    std::vector<std::string> lines = SplitLines(text);
    const size_t n = lines.size();
    if (n < 2 || n > kMaxLines) return std::nullopt;
    auto joined = [&](size_t from, size_t to) {
      std::string out;
      for (size_t i = from; i < to; ++i) out += (i == from ? "" : "\n") + lines[i];
      return out;
    };
    // next[i]: where the statement that starts at line i ends, in a reading
    // of lines i.. that works; 0 where none does.
    std::vector<size_t> next(n + 1, 0);
    std::vector<std::optional<Registry::Found>> found(n);
    next[n] = n;
    for (size_t i = n; i-- > 0;)
      for (size_t j = n; j > i; --j) {
        if (next[j] == 0) continue;
        if (auto f = s_.registry.FindStatement(joined(i, j))) {
          next[i] = j;
          found[i] = std::move(f);
          break;
        }
      }
    if (next[0] == 0) return std::nullopt;
    std::vector<std::pair<std::string, std::optional<Registry::Found>>> out;
    for (size_t i = 0; i < n; i = next[i]) out.emplace_back(joined(i, next[i]), std::move(found[i]));
    return out;
  }

  // The statements of a TRY block whose CATCH rolls back and raises the
  // error again, and what stands before it ("SET XACT_ABORT ON;"): the
  // text without the block's frame. Nothing for any other text, or a TRY
  // block with any other CATCH.
  static std::optional<std::string> tryBlock(const std::string& text) {
    static constexpr std::string_view kTry = "BEGIN TRY\n";
    static constexpr std::string_view kCatch =
        "\nEND TRY\nBEGIN CATCH\nIF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;\nTHROW;\nEND CATCH;";
    const std::string trimmed = base::TrimSpace(text);
    std::string_view t = trimmed;
    if (!t.ends_with(kCatch)) return std::nullopt;
    t.remove_suffix(kCatch.size());
    size_t at = t.starts_with(kTry) ? 0 : t.find(std::string("\n") + std::string(kTry));
    if (at == std::string_view::npos) return std::nullopt;
    if (at != 0) ++at;
    return std::string(t.substr(0, at)) + std::string(t.substr(at + kTry.size()));
  }

  // On Azure SQL Database a login's statements, and CREATE and DROP
  // DATABASE, stand alone in their batch: the statement's name (its first
  // two words) when one of them shares the batch, and nothing of it runs.
  std::optional<std::string> notAlone(
      const std::vector<std::pair<std::string, std::optional<Registry::Found>>>& parts) {
    if (parts.size() < 2) return std::nullopt;
    {
      std::lock_guard lock(s_.state_mu);
      if (!catalog::AzureSQLDatabase(s_.state)) return std::nullopt;
    }
    for (const auto& [stmt, found] : parts) {
      const std::string& name = found->recogniser->name;
      if (!name.starts_with("logins.create") && name != "logins.alter_options" && name != "logins.enable" &&
          name != "logins.disable" && name != "logins.drop" && name != "databases.create" && name != "databases.drop")
        continue;
      std::istringstream words(base::TrimSpace(stmt));
      std::string verb, noun;
      words >> verb >> noun;
      return base::Upper(verb) + " " + base::Upper(noun);
    }
    return std::nullopt;
  }

  // Whether the instance's release is older than the one THROW came with.
  bool beforeThrow() {
    std::string v;
    {
      std::lock_guard lock(s_.state_mu);
      v = s_.state.Property("product_version");
    }
    int major = 0;
    for (char ch : v) {
      if (ch < '0' || ch > '9') break;
      major = major * 10 + (ch - '0');
    }
    return major > 0 && major < 11;
  }

  // The transaction of the session is rolled back by an error: in a TRY
  // block whose CATCH rolls back, or with XACT_ABORT ON.
  void abortWork(bool catching) {
    std::lock_guard lock(s_.state_mu);
    auto xact = session_.options.find("xact_abort");
    bool aborts = catching || (xact != session_.options.end() && xact->second == "on");
    if (!aborts || session_.trancount == 0) return;
    session_.trancount = 0;
    s_.state.RollbackWork(session_.id);
  }

  // Answers the statements of a batch (or of sp_executesql's text): the
  // whole text when one recogniser takes it, else each statement alone.
  // Nothing runs when a statement is not recognised. A statement that
  // fails ends the batch; with XACT_ABORT ON, or in a TRY block that rolls
  // back in its CATCH and raises the error again, its transaction is
  // rolled back too (the error reaches the client as it was raised), as
  // is one whose request is cancelled with XACT_ABORT ON.
  Flow statements(const std::string& text, const std::vector<Param>& params, const char* kind,
                  const std::string& procedure, ReplyEncoder& enc) {
    std::vector<std::pair<std::string, std::optional<Registry::Found>>> parts;
    bool catching = false;
    if (auto whole = s_.registry.FindStatement(text)) {
      parts.emplace_back(text, std::move(whole));
    } else {
      std::optional<std::string> body = tryBlock(text);
      catching = body.has_value();
      // THROW came with SQL Server 2012 (11): an older release does not
      // parse the batch, and nothing of it runs.
      if (catching && beforeThrow()) {
        auto e = entry(kind);
        e.text = text;
        e.procedure = procedure;
        e.params = params;
        Reply r;
        r.Error(102, "Incorrect syntax near 'THROW'.");
        return finishStatement(std::move(e), r, enc);
      }
      for (auto& piece : SplitStatements(body ? *body : text)) {
        if (catching) piece = base::TrimSpace(piece);  // the block's statements stand one a line
        auto found = s_.registry.FindStatement(piece);
        if (!found) {
          if (auto lines = statementsOnLines(piece)) {
            for (auto& line : *lines) parts.push_back(std::move(line));
            continue;
          }
        }
        bool missing = !found;
        parts.emplace_back(std::move(piece), std::move(found));
        if (missing) break;
      }
    }
    if (parts.empty()) {
      auto e = entry(kind);
      e.procedure = procedure;
      e.params = params;
      e.outcome = "ok";
      s_.journal.Add(std::move(e));
      return Flow::Continue;
    }
    if (!parts.back().second) {
      auto e = entry(kind);
      e.text = parts.back().first;
      e.procedure = procedure;
      e.params = params;
      Reply r;
      r.Error(50000, "sim: unrecognised statement: " + base::TrimSpace(parts.back().first));
      return finishStatement(std::move(e), r, enc);
    }
    if (auto alone = notAlone(parts)) {
      auto e = entry(kind);
      e.text = text;
      e.procedure = procedure;
      e.params = params;
      Reply r;
      r.Error(40530, base::Sprintf("The %s statement must be the only statement in the batch.", *alone));
      return finishStatement(std::move(e), r, enc);
    }
    for (auto& [stmt, found] : parts) {
      auto e = entry(kind);
      e.text = found->recogniser->JournalText(stmt);
      e.procedure = procedure;
      e.params = params;
      e.recogniser = found->recogniser->name;
      Reply reply;
      std::optional<Fault> after;
      auto cancelled = [&](Flow f) {
        if (f == Flow::Cancelled) abortWork(false);
        return f;
      };
      if (auto fl = fault(found->recogniser->name, Normalize(stmt), e, enc, reply, after)) return cancelled(*fl);
      if (reply.items.empty()) run(*found, stmt, params, reply);
      if (reply.waits) return cancelled(unanswered(std::move(e), enc));
      if (after && !nullColumn(*after, reply, e)) return cancelled(loseAnswer(*after, std::move(e), reply, enc));
      bool failed = reply.FirstError() != nullptr;
      finishStatement(std::move(e), reply, enc);
      if (failed) {
        abortWork(catching);
        break;
      }
    }
    return Flow::Continue;
  }

  Server::Shared& s_;
  tds::Channel ch_;
  Session session_;
  std::string login_payload_;
  std::string encryption_ = "none";
  uint32_t tds_version_ = tds::kTDS74;
  int requests_ = 0;  // the requests read on the connection after its login
  size_t packet_size_ = 4096;
  // Forgets the connection in the state when it ends.
  struct Leaver {
    Server::Shared& s;
    const Session& session;
    ~Leaver() {
      std::lock_guard lock(s.state_mu);
      s.state.Leave(session.id);
    }
  } leaver_{s_, session_};
};

}  // namespace

void ServeConnection(Server::Shared& shared, int fd, int id, Admission admission) {
  try {
    Connection c(shared, fd, id);
    c.Run(admission);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sim: connection %d ended: %s\n", id, e.what());
  } catch (...) {
    std::fprintf(stderr, "sim: connection %d ended by an unknown failure\n", id);
  }
}

}  // namespace tessaro::sim
