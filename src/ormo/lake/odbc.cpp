#include "ormo/lake/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <map>
#include <type_traits>

#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/lake/cancel.h"
#include "ormo/lake/session.h"
#include "ormo/lake/tdsconf.h"

namespace tessaro::ormo::lake {
namespace {

// The driver-specific SQL type of a datetimeoffset column, which the
// headers of the driver manager do not name. Its own C type needs an ODBC
// 3.8 environment, so such a column is read as its text.
constexpr SQLSMALLINT kSSTimestampOffset = -155;

// The driver's own error for a connection the server ended during the TLS
// handshake or the login ("Adaptive Server connection failed").
constexpr SQLINTEGER kConnectionCutOff = 20002;

// The driver's own error for a server it could not reach at all: nothing
// listens at the address and port, or the connection was refused ("Unable
// to connect: Adaptive Server is unavailable or does not exist").
constexpr SQLINTEGER kUnreachable = 20009;

// Texts longer than this many UTF-16 units go as long (max) parameters.
constexpr size_t kMaxShortText = 4000;
constexpr size_t kMaxShortBinary = 8000;

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The statements open now, so that CancelAll can reach them. A statement
// leaves the set before its handle is freed, under the same lock that
// CancelAll holds while it cancels, so no freed handle is ever cancelled.
struct InFlight {
  struct Entry {
    std::chrono::steady_clock::time_point since;
    bool cancelled = false;
  };
  std::mutex mu;
  std::map<SQLHSTMT, Entry> statements;
  std::atomic<bool> cancelled{false};
};

// The driver corrupts a request it is still writing when a cancel comes
// in between, so a statement is cancelled only once it had this long to
// go out and is waiting for its reply.
constexpr auto kSettle = std::chrono::milliseconds(100);

InFlight& inFlight() {
  static InFlight* f = new InFlight;  // never destroyed: cancels may come late
  return *f;
}

// The process-wide ODBC environment, made on first use and kept for the life
// of the process.
SQLHENV Environment() {
  static SQLHENV env = [] {
    SQLHENV e = SQL_NULL_HENV;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e))) return SQLHENV(SQL_NULL_HENV);
    // Without the version the driver manager refuses every connection.
    if (!Ok(SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
      SQLFreeHandle(SQL_HANDLE_ENV, e);
      return SQLHENV(SQL_NULL_HENV);
    }
    return e;
  }();
  return env;
}

// The FreeTDS driver: by its registered name, or by the library's path where
// the driver manager does not list it.
const std::string& DriverName() {
  static const std::string name = [] {
    SQLHENV env = Environment();
    SQLCHAR desc[256];
    SQLCHAR attrs[1024];
    SQLSMALLINT dlen = 0, alen = 0;
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    while (env != SQL_NULL_HENV &&
           Ok(SQLDrivers(env, dir, desc, sizeof desc, &dlen, attrs, sizeof attrs, &alen))) {
      dir = SQL_FETCH_NEXT;
      if (std::string_view(reinterpret_cast<char*>(desc)) == "FreeTDS") return std::string("FreeTDS");
    }
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                             "/usr/lib/odbc/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so"}) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) return std::string(path);
    }
    return std::string("FreeTDS");
  }();
  return name;
}

// The connection string the driver reads: "KEY={value};" pieces. The
// string holds the password, so it is built in one buffer reserved up front
// at its full size: it never moves, and no copy of the password is left
// behind in freed memory.
//
// Two parsers read it. The driver takes a braced value up to the first "}"
// that is followed by ";" (or ends the string) and keeps every character
// before it as written: a doubled "}" stays doubled. The driver manager,
// which looks for its own keywords (SAVEFILE, FILEDSN, DSN, DRIVER), ends a
// braced value at its first "}" and reads what follows as further
// keywords. A value is therefore carried whole and read alike by both when
// the part after its first "}" holds neither ";" nor "=": the manager then
// sees at most one keyword without a value, which it ignores. Any other
// value holding "}" could add keywords to one of the two, and is refused,
// as is NUL, which ends the string.
bool Carriable(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return false;
  size_t close = value.find('}');
  return close == std::string_view::npos || value.find_first_of(";=", close) == std::string_view::npos;
}

class KeywordString {
 public:
  explicit KeywordString(size_t values) { s_.reserve(values + 256); }
  KeywordString(const KeywordString&) = delete;
  KeywordString& operator=(const KeywordString&) = delete;
  ~KeywordString() { base::Wipe(s_); }

  // Appends "key={value};"; what names the value in the error.
  base::Error Add(std::string_view key, std::string_view value, std::string_view what) {
    if (!Carriable(value)) {
      return base::Errorf("the %s holds a \"}\" followed by \";\" or \"=\", or a NUL character, which the "
                          "driver's connection string cannot carry",
                          what);
    }
    Plain(key);
    s_ += "={";
    s_ += value;
    s_ += "};";
    return {};
  }
  // Appends text as it is (keywords and values of our own).
  void Plain(std::string_view text) { s_ += text; }
  // The string; this builder is left empty.
  std::string Take() { return std::move(s_); }

 private:
  std::string s_;
};

// Every text goes to the driver and comes back as UTF-16, through the
// driver's wide functions: a connection made by the wide function reads
// narrow texts as Latin-1.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));

SQLWCHAR* wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

std::string fromWide(const SQLWCHAR* s, size_t n) {
  return base::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool ok = std::isalpha(c) || c == '_' || c == '#' || (i > 0 && (std::isdigit(c) || c == '$' || c == '@'));
    if (!ok) return false;
  }
  return true;
}

// "@p<n>" for the n-th argument when positional, else "@name".
std::string ParamName(const Arg& a, size_t index) {
  if (a.name.empty()) return "@p" + std::to_string(index + 1);
  return a.name.starts_with('@') ? a.name : "@" + a.name;
}

std::string_view DeclaredType(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int: return "bigint";
    case Value::Kind::Bool: return "bit";
    case Value::Kind::Float: return "float";
    case Value::Kind::Bytes: return "varbinary(max)";
    case Value::Kind::DateTime: return "datetime2";
    default: return "nvarchar(max)";
  }
}

// Strips the "[vendor][component]" prefixes the driver puts before a message.
std::string_view StripPrefixes(std::string_view m) {
  while (m.starts_with('[')) {
    size_t close = m.find(']');
    if (close == std::string_view::npos) break;
    m.remove_prefix(close + 1);
  }
  return m;
}

// Buffers of the bound parameters; they must stay in place until the
// statement has run.
struct ParamBuffers {
  std::vector<std::u16string> texts;
  std::vector<Bytes> bytes;
  std::vector<SQLBIGINT> ints;
  std::vector<unsigned char> bits;
  std::vector<double> floats;
  std::vector<SQL_TIMESTAMP_STRUCT> times;
  std::vector<SQLLEN> lengths;
  explicit ParamBuffers(size_t n) {
    // Reserved up front: the driver keeps pointers into these vectors.
    texts.reserve(n);
    bytes.reserve(n);
    ints.reserve(n);
    bits.reserve(n);
    floats.reserve(n);
    times.reserve(n);
    lengths.reserve(n);
  }
};

SQL_TIMESTAMP_STRUCT ToTimestamp(DateTime t) {
  using namespace std::chrono;
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<microseconds> hms{t - day};
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(static_cast<int>(ymd.year()));
  ts.month = static_cast<SQLUSMALLINT>(static_cast<unsigned>(ymd.month()));
  ts.day = static_cast<SQLUSMALLINT>(static_cast<unsigned>(ymd.day()));
  ts.hour = static_cast<SQLUSMALLINT>(hms.hours().count());
  ts.minute = static_cast<SQLUSMALLINT>(hms.minutes().count());
  ts.second = static_cast<SQLUSMALLINT>(hms.seconds().count());
  ts.fraction = static_cast<SQLUINTEGER>(hms.subseconds().count() * 1000);
  return ts;
}

DateTime FromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  using namespace std::chrono;
  sys_days day{year{ts.year} / month{ts.month} / std::chrono::day{ts.day}};
  return DateTime(day) + hours{ts.hour} + minutes{ts.minute} + seconds{ts.second} + microseconds{ts.fraction / 1000};
}

// The instant of the driver's text of a datetimeoffset, "YYYY-MM-DD
// HH:MM:SS[.fffffff] +hh:mm" (the wall time at the offset).
base::Result<DateTimeOffset> ParseTimestampOffset(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, oh = 0, om = 0;
  char sign = 0;
  auto bad = [&] { return base::Fail(base::Errorf("cannot read the datetimeoffset %q", text)); };
  std::string t(text);
  size_t sp = t.rfind(' ');
  if (sp == std::string::npos ||
      std::sscanf(t.c_str() + sp + 1, "%c%2d:%2d", &sign, &oh, &om) != 3 || (sign != '+' && sign != '-'))
    return bad();
  std::string wall = t.substr(0, sp);
  int n = 0;
  if (std::sscanf(wall.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6) return bad();
  long micros = 0;
  if (static_cast<size_t>(n) < wall.size()) {
    if (wall[static_cast<size_t>(n)] != '.') return bad();
    int digits = 0;
    for (size_t i = static_cast<size_t>(n) + 1; i < wall.size(); ++i) {
      if (wall[i] < '0' || wall[i] > '9') return bad();
      if (digits++ < 6) micros = micros * 10 + (wall[i] - '0');
    }
    for (; digits < 6; ++digits) micros *= 10;
  }
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return bad();
  int offset = (sign == '-' ? -1 : 1) * (oh * 60 + om);
  DateTime local = DateTime(sys_days(ymd)) + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
  return DateTimeOffset{local - minutes(offset), offset};
}

// "YYYY-MM-DD HH:MM:SS.fffffff +hh:mm", the text form the server reads.
std::string TimestampOffsetText(const DateTimeOffset& t) {
  using namespace std::chrono;
  DateTime wall = t.utc + minutes(t.offset_minutes);
  auto day = floor<days>(wall);
  year_month_day ymd{day};
  hh_mm_ss<microseconds> hms{wall - day};
  int offset = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  return base::Sprintf("%04d-%02d-%02d %02d:%02d:%02d.%06d0 %s%02d:%02d", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count(), hms.subseconds().count(),
                       t.offset_minutes < 0 ? "-" : "+", offset / 60, offset % 60);
}

SQLRETURN BindText(SQLHSTMT stmt, SQLUSMALLINT n, ParamBuffers& b, std::string_view text) {
  b.texts.push_back(base::ToUTF16(text));
  std::u16string& t = b.texts.back();
  b.lengths.push_back(static_cast<SQLLEN>(t.size() * sizeof(char16_t)));
  SQLSMALLINT type = t.size() > kMaxShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  SQLULEN size = t.empty() ? 1 : t.size();
  return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, type, size, 0, t.data(), b.lengths.back(),
                          &b.lengths.back());
}

SQLRETURN BindValue(SQLHSTMT stmt, SQLUSMALLINT n, ParamBuffers& b, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      b.texts.emplace_back();
      b.lengths.push_back(SQL_NULL_DATA);
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, b.texts.back().data(), 0,
                              &b.lengths.back());
    case Value::Kind::Int:
      b.ints.push_back(v.AsInt());
      b.lengths.push_back(0);
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.ints.back(), 0,
                              &b.lengths.back());
    case Value::Kind::Bool:
      b.bits.push_back(v.AsBool() ? 1 : 0);
      b.lengths.push_back(0);
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.bits.back(), 0, &b.lengths.back());
    case Value::Kind::Float:
      b.floats.push_back(v.AsFloat());
      b.lengths.push_back(0);
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.floats.back(), 0,
                              &b.lengths.back());
    case Value::Kind::Decimal: return BindText(stmt, n, b, v.AsDecimal().text);
    case Value::Kind::Text: return BindText(stmt, n, b, v.AsText());
    case Value::Kind::Bytes: {
      b.bytes.push_back(v.AsBytes());
      Bytes& data = b.bytes.back();
      b.lengths.push_back(static_cast<SQLLEN>(data.size()));
      SQLSMALLINT type = data.size() > kMaxShortBinary ? SQL_LONGVARBINARY : SQL_VARBINARY;
      SQLULEN size = data.empty() ? 1 : data.size();
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BINARY, type, size, 0, data.data(), b.lengths.back(),
                              &b.lengths.back());
    }
    case Value::Kind::DateTime:
      b.times.push_back(ToTimestamp(v.AsDateTime()));
      b.lengths.push_back(sizeof(SQL_TIMESTAMP_STRUCT));
      return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 27, 7,
                              &b.times.back(), 0, &b.lengths.back());
    case Value::Kind::DateTimeOffset: return BindText(stmt, n, b, TimestampOffsetText(v.AsDateTimeOffset()));
  }
  return SQL_ERROR;
}

}  // namespace

base::Result<std::string> ConnectString(const Params& p, std::string_view driver, std::string_view section) {
  if (!p.protocol.empty() && p.protocol != "tcp") {
    if (p.protocol == "np" || p.protocol == "lpc") {
      return base::Fail(base::Errorf("protocol %q is not available on this platform", p.protocol));
    }
    return base::Fail(base::Errorf("unsupported protocol: %q", p.protocol));
  }
  KeywordString s(driver.size() + section.size() + p.host.size() + p.instance.size() + p.user.size() +
                  p.password.size() + p.database.size() + p.app.size());
  std::string server = p.host;
  if (section.empty() && PortTried(p) == 0) server += "\\" + p.instance;
  base::Error err = s.Add("DRIVER", driver, "driver name");
  if (!err && !section.empty()) err = s.Add("SERVERNAME", section, "configuration section");
  if (!err && section.empty()) err = s.Add("SERVER", server, "server name");
  if (!err && section.empty() && PortTried(p) != 0) s.Plain("PORT=" + std::to_string(PortTried(p)) + ";");
  if (!err && !p.user.empty()) err = s.Add("UID", p.user, "login name");
  if (!err && !p.user.empty()) err = s.Add("PWD", p.password, "password");
  if (!err && p.user.empty()) s.Plain("Trusted_Connection=Yes;");
  if (!err && !p.database.empty()) err = s.Add("DATABASE", p.database, "database name");
  if (!err && !p.app.empty()) err = s.Add("APP", p.app, "application name");
  if (err) return base::Fail(err);
  s.Plain("TDS_Version=7.4;ClientCharset=UTF-8;TextSize=2147483647;");
  switch (p.encryption) {
    case Encryption::Request: s.Plain("Encryption=request;"); break;
    case Encryption::Require: s.Plain("Encryption=require;"); break;
    case Encryption::Off: s.Plain("Encryption=off;"); break;
  }
  return s.Take();
}

const base::Error ErrCancelled = base::New("operation cancelled");
const base::Error ErrOutcomeUnknown = base::New("the statement was sent and its outcome is unknown");

namespace {
// The mark, without a text of its own, on every failure that came after a
// statement was sent.
const base::Error errSent = base::New("");
}  // namespace

bool Sent(const base::Error& err) { return base::Is(err, errSent); }

size_t CancelAll() {
  InFlight& f = inFlight();
  std::lock_guard<std::mutex> lock(f.mu);
  f.cancelled = true;
  auto now = std::chrono::steady_clock::now();
  size_t left = 0;
  for (auto& [stmt, e] : f.statements) {
    if (e.cancelled) continue;
    if (now - e.since < kSettle) {
      ++left;
      continue;
    }
    // The driver sends an attention for a statement another thread runs.
    SQLCancel(stmt);
    e.cancelled = true;
  }
  return left;
}

size_t StatementsInFlight() {
  InFlight& f = inFlight();
  std::lock_guard<std::mutex> lock(f.mu);
  return f.statements.size();
}

bool CancelRequested() { return inFlight().cancelled.load(); }

void ResetCancel() { inFlight().cancelled = false; }

base::Result<std::string> ParamDeclarations(const Args& args) {
  std::string decl;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = ParamName(args[i], i);
    if (!IsIdentifier(std::string_view(name).substr(1))) {
      return base::Fail(base::Errorf("invalid parameter name: %q", args[i].name));
    }
    if (!decl.empty()) decl += ",";
    decl += name + " ";
    decl += DeclaredType(args[i].value);
  }
  return decl;
}

namespace {

// The server address a connection tries, as SQL Server writes it:
// host[\instance][,port], the port being the one tried (the default port
// too); a named instance without a port has none until it is looked up.
std::string address(const Params& p) {
  std::string a = p.host;
  if (!p.instance.empty()) a += "\\" + p.instance;
  if (int port = PortTried(p)) a += base::Sprintf(",%d", port);
  return a;
}

}  // namespace

base::Result<std::unique_ptr<Conn>> Conn::Open(const Params& p) {
  if (CancelRequested()) return base::Fail(ErrCancelled);
  Section section;
  if (p.encryption == Encryption::Require) {
    auto s = RequireSection(p);
    if (!s) return base::Fail(base::Wrap("encrypted connection", s.error()));
    section = std::move(*s);
  }
  auto cs = ConnectString(p, DriverName(), section.name);
  if (!cs) return base::Fail(cs.error());
  SQLHENV env = Environment();
  if (env == SQL_NULL_HENV) return base::Fail(base::New("odbc: cannot set up the environment"));

  std::unique_ptr<Conn> c(new Conn());
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return base::Fail(base::New("odbc: cannot allocate a connection"));
  c->dbc_ = dbc;
  std::int64_t timeout = p.connect_timeout > 0 ? p.connect_timeout : p.dial_timeout;
  // A connection that cannot have its time-out fails here rather than hang
  // later on a server that does not answer.
  if (timeout > 0 &&
      !Ok(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0))) {
    return base::Fail(c->Diag(SQL_HANDLE_DBC, dbc, "odbc: cannot set the login time-out"));
  }
  // The connection string goes to the driver as UTF-16: the driver reads
  // a narrow one before the connection has its character set, as Latin-1,
  // and would send a database, login or password beyond ASCII mangled.
  std::u16string in = base::ToUTF16(*cs);
  base::Wipe(*cs);
  SQLWCHAR out[1024];
  SQLSMALLINT outlen = 0;
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, wide(in), static_cast<SQLSMALLINT>(in.size()), out,
                                   sizeof out / sizeof out[0], &outlen, SQL_DRIVER_NOPROMPT);
  // The completed connection string holds the password: wipe both copies.
  explicit_bzero(out, sizeof out);
  base::Wipe(in);
  if (!Ok(rc)) {
    base::Error err = c->Diag(SQL_HANDLE_DBC, dbc, "");
    // The driver reports a certificate it does not trust only as a
    // connection the server ended before the login was through.
    if (!section.name.empty() && c->cut_off_) {
      err = base::Errorf("encrypted connection: the server's certificate did not verify against CA file %q for host %q, "
                         "or the server ended the connection: %s",
                         section.ca_file, p.host, err.Message());
    }
    // The driver's words name a product of its own, not SQL Server: the
    // user reads where nothing answered; --debug shows the driver's words.
    if (c->unreachable_) {
      log::Debugf("connect %s: %s", address(p), err.Message());
      err = base::Errorf("no SQL Server could be reached at %s%s (nothing answers there, or the connection was refused)",
                         p.host, PortTried(p) ? base::Sprintf(" port %d", PortTried(p)) : std::string());
    }
    return base::Fail(base::Wrap("connect " + address(p), err));
  }
  c->connected_ = true;
  c->created_ = std::chrono::steady_clock::now();
  c->initial_db_ = c->CurrentDatabase();
  return c;
}

Conn::~Conn() {
  FreeStatement();
  if (dbc_ != nullptr) {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
}

void Conn::FreeStatement() {
  if (stmt_ != nullptr) {
    {
      InFlight& f = inFlight();
      std::lock_guard<std::mutex> lock(f.mu);
      f.statements.erase(stmt_);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
  }
  columns_.clear();
  types_.clear();
  if (changing_) {
    changing_ = false;
    changes_->Add(std::move(reach_));
  }
}

base::Error Conn::Diag(short type, void* handle, std::string_view label) {
  std::string text;
  unanswered_ = false;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR msg[2048];
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, msg, sizeof msg / sizeof msg[0], &len);
    if (!Ok(rc)) break;
    std::string code = fromWide(state, 5);
    std::string_view st(code);
    if (st.starts_with("08") || st == "HYT00" || st == "HYT01") broken_ = unanswered_ = true;
    if (st == "HY008") unanswered_ = true;  // cancelled
    if (native == kConnectionCutOff) cut_off_ = true;
    if (native == kUnreachable) unreachable_ = true;
    if (st.starts_with("01")) continue;  // informational messages
    std::string whole = fromWide(msg, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)),
                                                       sizeof msg / sizeof msg[0] - 1));
    std::string_view m = StripPrefixes(whole);
    // The driver manager's summary adds nothing to the server's own reason.
    if (m == "Unable to connect to data source" && !text.empty()) continue;
    if (!text.empty()) text += "; ";
    text += m;
  }
  if (text.empty()) {
    // The driver says nothing when the connection went away mid-answer.
    text = "odbc: the driver reported a failure without a message";
    unanswered_ = true;
  }
  return base::Wrap(label, base::New(std::move(text)));
}

base::Error Conn::SentDiag(short type, void* handle) {
  base::Error err = base::WrapAs(errSent, Diag(type, handle, ""));
  return unanswered_ ? base::WrapAs(ErrOutcomeUnknown, err) : err;
}

bool Conn::HasDiag(short type, void* handle) {
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  return Ok(SQLGetDiagRecW(type, handle, 1, state, &native, nullptr, 0, &len));
}

base::Error Conn::Run(std::string_view query, const Args& args) {
  FreeStatement();
  // Marked before it runs: a statement that fails part way may still have
  // changed the session. A transaction's BEGIN and COMMIT that Exec runs
  // are counted there instead.
  bool counted_step = step_ != StatementReach::Step::Change;
  if (!session_changed_ && !counted_step && !LeavesSessionAsIs(query)) session_changed_ = true;
  if (changes_ && !resetting_ && !ReadsOnly(query)) {
    changing_ = true;
    StatementReach r = ReachOf(query, CurrentDatabase());
    if (r.step == StatementReach::Step::Commits || r.step == StatementReach::Step::RollsBack) r.reach = inside_;
    else if (transactions_ > 0 || r.step == StatementReach::Step::Begins) inside_.Merge(r.reach);
    reach_ = std::make_shared<const Reach>(std::move(r.reach));
    changes_->Add(reach_);
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return Diag(SQL_HANDLE_DBC, dbc_, "");
  stmt_ = stmt;
  if (timeout_.count() > 0 &&
      !Ok(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_.count())),
                         0))) {
    return Diag(SQL_HANDLE_STMT, stmt, "odbc: cannot set the query time-out");
  }
  {
    InFlight& f = inFlight();
    std::lock_guard<std::mutex> lock(f.mu);
    // Checked under the lock: a CancelAll either sees this statement or
    // has already made it fail here.
    if (f.cancelled) return ErrCancelled;
    f.statements[stmt] = InFlight::Entry{std::chrono::steady_clock::now()};
  }
  SQLRETURN rc;
  if (args.empty()) {
    std::u16string q = base::ToUTF16(query);
    rc = SQLExecDirectW(stmt, wide(q), static_cast<SQLINTEGER>(q.size()));
  } else {
    auto decl = ParamDeclarations(args);
    if (!decl) return decl.error();
    ParamBuffers b(args.size() + 2);
    std::string call = "{call sp_executesql(?,?";
    if (!Ok(BindText(stmt, 1, b, query)) || !Ok(BindText(stmt, 2, b, *decl))) return Diag(SQL_HANDLE_STMT, stmt, "");
    // The values go by position, in the order the declaration lists them.
    for (size_t i = 0; i < args.size(); ++i) {
      auto n = static_cast<SQLUSMALLINT>(i + 3);
      if (!Ok(BindValue(stmt, n, b, args[i].value))) return Diag(SQL_HANDLE_STMT, stmt, "");
      call += ",?";
    }
    call += ")}";
    std::u16string c = base::ToUTF16(call);
    rc = SQLExecDirectW(stmt, wide(c), static_cast<SQLINTEGER>(c.size()));
    // The buffers go out of scope here: unbind them, after reading the
    // diagnostics, which any further call on the statement clears. A
    // statement that keeps pointers into them must not be used again.
    base::Error err;
    if (!Ok(rc) && rc != SQL_NO_DATA) err = SentDiag(SQL_HANDLE_STMT, stmt);
    if (!Ok(SQLFreeStmt(stmt, SQL_RESET_PARAMS))) {
      if (!err) err = Diag(SQL_HANDLE_STMT, stmt, "odbc: cannot unbind the parameters");
      FreeStatement();
    }
    return err;
  }
  if (!Ok(rc) && rc != SQL_NO_DATA) return SentDiag(SQL_HANDLE_STMT, stmt);
  return {};
}

base::Error Conn::NextResultWithColumns() {
  for (;;) {
    SQLSMALLINT n = 0;
    if (!Ok(SQLNumResultCols(stmt_, &n))) return Diag(SQL_HANDLE_STMT, stmt_, "");
    if (n > 0) {
      for (SQLSMALLINT i = 1; i <= n; ++i) {
        SQLWCHAR name[512];
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!Ok(SQLDescribeColW(stmt_, i, name, sizeof name / sizeof name[0], &len, &type, &size, &digits, &nullable))) {
          return Diag(SQL_HANDLE_STMT, stmt_, "");
        }
        columns_.push_back(fromWide(name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)),
                                                           sizeof name / sizeof name[0] - 1)));
        types_.push_back(type);
      }
      return {};
    }
    SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) return {};
    if (!Ok(rc)) return Diag(SQL_HANDLE_STMT, stmt_, "");
  }
}

base::Error Conn::Start(std::string_view query, const Args& args, const std::function<void(const base::Error&)>& ran) {
  base::Error first = Run(query, args);
  if (ran) ran(first);
  if (first) {
    FreeStatement();
    return first;
  }
  if (auto err = NextResultWithColumns()) {
    FreeStatement();
    return err;
  }
  return {};
}

base::Error Conn::Exec(std::string_view query, const Args& args, std::chrono::seconds timeout) {
  timeout_ = timeout;
  // A plain BEGIN or COMMIT of a transaction: the session holds one more
  // or one fewer, and needs a reset only while one is open.
  step_ = args.empty() && !resetting_ ? ReachOf(query, {}).step : StatementReach::Step::Change;
  base::Error err = Run(query, args);
  timeout_ = std::chrono::seconds{0};
  if (!err) err = Finish();
  else FreeStatement();
  if (step_ == StatementReach::Step::Begins && !err) ++transactions_;
  else if (step_ == StatementReach::Step::Commits && !err && transactions_ > 0) --transactions_;
  else if (step_ != StatementReach::Step::Change) session_changed_ = true;
  if (transactions_ == 0) inside_ = Reach::None();
  step_ = StatementReach::Step::Change;
  return err;
}

base::Error Conn::ExecReset(std::string_view batch) {
  resetting_ = true;
  base::Error err = Exec(batch, {});
  resetting_ = false;
  return err;
}

base::Error Conn::Finish() {
  if (stmt_ == nullptr) return {};
  base::Error err;
  for (;;) {
    SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) break;
    if (Ok(rc)) continue;
    // An error with a message belongs to one result and the next call moves
    // on; one without (an invalid handle among them) would repeat for ever.
    bool progress = rc == SQL_ERROR && HasDiag(SQL_HANDLE_STMT, stmt_);
    base::Error next = SentDiag(SQL_HANDLE_STMT, stmt_);
    // The last failure is reported, but a lost answer is never hidden.
    if (!base::Is(err, ErrOutcomeUnknown)) err = next;
    if (broken_ || !progress) break;
  }
  FreeStatement();
  return err;
}

base::Result<bool> Conn::Fetch(std::vector<Value>& row) {
  row.clear();
  if (stmt_ == nullptr || columns_.empty()) return false;
  SQLRETURN rc = SQLFetch(stmt_);
  if (rc == SQL_NO_DATA) return false;
  if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
  row.reserve(types_.size());
  for (size_t i = 0; i < types_.size(); ++i) {
    auto value = ReadColumn(static_cast<SQLUSMALLINT>(i + 1), types_[i]);
    if (!value) return base::Fail(value.error());
    row.push_back(std::move(*value));
  }
  return true;
}

base::Result<Value> Conn::ReadColumn(unsigned short col, short type) {
  switch (type) {
    case SQL_BIT: return ReadFixed<unsigned char>(col, SQL_C_BIT, [](unsigned char b) { return Value(b != 0); });
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return ReadFixed<SQLBIGINT>(col, SQL_C_SBIGINT, [](SQLBIGINT n) { return Value(static_cast<std::int64_t>(n)); });
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return ReadFixed<double>(col, SQL_C_DOUBLE, [](double d) { return Value(d); });
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return ReadFixed<SQL_TIMESTAMP_STRUCT>(col, SQL_C_TYPE_TIMESTAMP,
                                             [](const SQL_TIMESTAMP_STRUCT& ts) { return Value(FromTimestamp(ts)); });
    case kSSTimestampOffset: {
      auto text = ReadText(col, false);
      if (!text || text->is_null()) return text;
      auto t = ParseTimestampOffset(text->AsText());
      if (!t) return base::Fail(t.error());
      return Value(*t);
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return ReadBinary(col);
    default: return ReadText(col, type == SQL_DECIMAL || type == SQL_NUMERIC);
  }
}

template <class T, class Make>
base::Result<Value> Conn::ReadFixed(unsigned short col, short ctype, Make make) {
  T v{};
  SQLLEN ind = 0;
  if (!Ok(SQLGetData(stmt_, col, ctype, &v, sizeof v, &ind))) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
  return ind == SQL_NULL_DATA ? Value() : make(v);
}

template <class Out>
base::Result<bool> Conn::ReadPieces(unsigned short col, short ctype, Out& out) {
  using Unit = typename Out::value_type;
  Unit buf[16384 / sizeof(Unit)];
  // A text piece ends in a terminator the driver adds; a binary one does not.
  constexpr SQLLEN room = sizeof buf - (std::is_same_v<Unit, char16_t> ? sizeof(Unit) : 0);
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(stmt_, col, ctype, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) return true;
    if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
    if (ind == SQL_NULL_DATA) return false;
    SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
    out.insert(out.end(), buf, buf + got / static_cast<SQLLEN>(sizeof(Unit)));
    if (rc == SQL_SUCCESS) return true;
  }
}

base::Result<Value> Conn::ReadBinary(unsigned short col) {
  Bytes data;
  auto present = ReadPieces(col, SQL_C_BINARY, data);
  if (!present) return base::Fail(present.error());
  return *present ? Value(std::move(data)) : Value();
}

base::Result<Value> Conn::ReadText(unsigned short col, bool decimal) {
  // Texts of every kind, GUIDs, decimals and times of day: read as UTF-16 in
  // pieces, so that a value of any length arrives whole.
  std::u16string text;
  auto present = ReadPieces(col, SQL_C_WCHAR, text);
  if (!present) return base::Fail(present.error());
  if (!*present) return Value();
  if (decimal) return Value(Decimal{base::FromUTF16(text)});
  return Value(base::FromUTF16(text));
}

std::string Conn::CurrentDatabase() {
  SQLWCHAR buf[512] = {};
  SQLINTEGER len = 0;  // in bytes
  if (!Ok(SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len))) return "";
  return fromWide(buf, std::min<size_t>(static_cast<size_t>(std::max<SQLINTEGER>(len, 0)) / sizeof(SQLWCHAR),
                                        sizeof buf / sizeof buf[0] - 1));
}

bool Conn::Broken() {
  if (broken_) return true;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (Ok(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE) broken_ = true;
  return broken_;
}

}  // namespace tessaro::ormo::lake
