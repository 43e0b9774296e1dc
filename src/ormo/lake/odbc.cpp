#include "ormo/lake/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <map>

#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "ormo/lake/cancel.h"
#include "ormo/lake/tdsconf.h"

namespace tessaro::ormo::lake {
namespace {

// A driver-specific SQL type the headers of the driver manager do not name.
constexpr SQLSMALLINT kSSTimestampOffset = -155;

// The driver's own error for a connection the server ended during the TLS
// handshake or the login ("Adaptive Server connection failed").
constexpr SQLINTEGER kConnectionCutOff = 20002;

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
    SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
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

// A value in braces with "}" doubled: the form in which no character of it can
// end the value or start another keyword.
std::string Brace(std::string_view v) {
  std::string out = "{";
  for (char c : v) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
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
  std::string s = "DRIVER=" + Brace(driver) + ";";
  if (!section.empty()) {
    s += "SERVERNAME=" + Brace(section) + ";";
  } else if (p.port != 0 || p.instance.empty()) {
    s += "SERVER=" + Brace(p.host) + ";PORT=" + std::to_string(p.port == 0 ? 1433 : p.port) + ";";
  } else {
    s += "SERVER=" + Brace(p.host + "\\" + p.instance) + ";";
  }
  if (!p.user.empty()) {
    s += "UID=" + Brace(p.user) + ";PWD=" + Brace(p.password) + ";";
  } else {
    s += "Trusted_Connection=Yes;";
  }
  if (!p.database.empty()) s += "DATABASE=" + Brace(p.database) + ";";
  if (!p.app.empty()) s += "APP=" + Brace(p.app) + ";";
  s += "TDS_Version=7.4;ClientCharset=UTF-8;TextSize=2147483647;";
  switch (p.encryption) {
    case Encryption::Request: s += "Encryption=request;"; break;
    case Encryption::Require: s += "Encryption=require;"; break;
    case Encryption::Off: s += "Encryption=off;"; break;
  }
  return s;
}

const base::Error ErrCancelled = base::New("operation cancelled");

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

base::Result<std::unique_ptr<Conn>> Conn::Open(const Params& p) {
  if (CancelRequested()) return base::Fail(ErrCancelled);
  // The driver reads its configuration file at every connection: point it at
  // ours before the first one, whatever it asks for. A failure to make it
  // matters only to connections that require encryption, which
  // RequireSection reports; the others go on with the driver's own files.
  (void)PrepareConfig();
  Section section;
  if (p.encryption == Encryption::Require) {
    auto s = RequireSection(p);
    if (!s) return base::Fail(base::Wrap("encrypted connection", s.error()));
    section = std::move(*s);
  }
  auto cs = ConnectString(p, DriverName(), section.name);
  if (!cs) return base::Fail(cs.error());
  SQLHENV env = Environment();
  if (env == SQL_NULL_HENV) return base::Fail(base::New("odbc: cannot allocate the environment"));

  std::unique_ptr<Conn> c(new Conn());
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return base::Fail(base::New("odbc: cannot allocate a connection"));
  c->dbc_ = dbc;
  std::int64_t timeout = p.connect_timeout > 0 ? p.connect_timeout : p.dial_timeout;
  if (timeout > 0) {
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
  }
  SQLCHAR out[1024];
  SQLSMALLINT outlen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs->data()), static_cast<SQLSMALLINT>(cs->size()),
                                  out, sizeof out, &outlen, SQL_DRIVER_NOPROMPT);
  // The completed connection string holds the password: wipe both copies.
  std::memset(out, 0, sizeof out);
  base::Wipe(*cs);
  if (!Ok(rc)) {
    base::Error err = c->Diag(SQL_HANDLE_DBC, dbc, "");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    c->dbc_ = nullptr;
    // The driver reports a certificate it does not trust only as a
    // connection the server ended before the login was through.
    if (!section.name.empty() && c->cut_off_) {
      err = base::Errorf("encrypted connection: the server's certificate did not verify against CA file %q for host %q, "
                         "or the server ended the connection: %s",
                         section.ca_file, p.host, err.Message());
    }
    return base::Fail(err);
  }
  c->created_ = std::chrono::steady_clock::now();
  c->initial_db_ = c->CurrentDatabase();
  return c;
}

Conn::~Conn() {
  FreeStatement();
  if (dbc_ != nullptr) {
    SQLDisconnect(dbc_);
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
}

base::Error Conn::Diag(short type, void* handle, std::string_view label) {
  std::string text;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[2048];
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, msg, sizeof msg, &len);
    if (!Ok(rc)) break;
    std::string_view st(reinterpret_cast<char*>(state));
    if (st.starts_with("08") || st == "HYT00" || st == "HYT01") broken_ = true;
    if (native == kConnectionCutOff) cut_off_ = true;
    if (st.starts_with("01")) continue;  // informational messages
    std::string_view m = StripPrefixes(std::string_view(reinterpret_cast<char*>(msg), std::min<size_t>(len, sizeof msg - 1)));
    // The driver manager's summary adds nothing to the server's own reason.
    if (m == "Unable to connect to data source" && !text.empty()) continue;
    if (!text.empty()) text += "; ";
    text += m;
  }
  if (text.empty()) text = "odbc: the driver reported a failure without a message";
  return base::Wrap(label, base::New(std::move(text)));
}

base::Error Conn::Run(std::string_view query, const Args& args) {
  FreeStatement();
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return Diag(SQL_HANDLE_DBC, dbc_, "");
  stmt_ = stmt;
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
    std::string q(query);
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(q.data()), static_cast<SQLINTEGER>(q.size()));
  } else {
    auto decl = ParamDeclarations(args);
    if (!decl) return decl.error();
    ParamBuffers b(args.size() + 2);
    std::string call = "{call sp_executesql(?,?";
    if (!Ok(BindText(stmt, 1, b, query)) || !Ok(BindText(stmt, 2, b, *decl))) return Diag(SQL_HANDLE_STMT, stmt, "");
    SQLHDESC ipd = SQL_NULL_HDESC;
    SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr);
    for (size_t i = 0; i < args.size(); ++i) {
      auto n = static_cast<SQLUSMALLINT>(i + 3);
      if (!Ok(BindValue(stmt, n, b, args[i].value))) return Diag(SQL_HANDLE_STMT, stmt, "");
      // The values go by name (@p1, @user), as the declaration names them.
      std::string name = ParamName(args[i], i);
      call += ",?";
    }
    call += ")}";
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(call.data()), static_cast<SQLINTEGER>(call.size()));
    // The buffers go out of scope here: unbind them, after reading the
    // diagnostics, which any further call on the statement clears.
    base::Error err;
    if (!Ok(rc) && rc != SQL_NO_DATA) err = Diag(SQL_HANDLE_STMT, stmt, "");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return err;
  }
  if (!Ok(rc) && rc != SQL_NO_DATA) return Diag(SQL_HANDLE_STMT, stmt, "");
  return {};
}

base::Error Conn::NextResultWithColumns() {
  for (;;) {
    SQLSMALLINT n = 0;
    if (!Ok(SQLNumResultCols(stmt_, &n))) return Diag(SQL_HANDLE_STMT, stmt_, "");
    if (n > 0) {
      for (SQLSMALLINT i = 1; i <= n; ++i) {
        SQLCHAR name[512];
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!Ok(SQLDescribeCol(stmt_, i, name, sizeof name, &len, &type, &size, &digits, &nullable))) {
          return Diag(SQL_HANDLE_STMT, stmt_, "");
        }
        columns_.emplace_back(reinterpret_cast<char*>(name), std::min<size_t>(len, sizeof name - 1));
        types_.push_back(type);
      }
      return {};
    }
    SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) return {};
    if (!Ok(rc)) return Diag(SQL_HANDLE_STMT, stmt_, "");
  }
}

base::Error Conn::Start(std::string_view query, const Args& args) {
  if (auto err = Run(query, args)) {
    FreeStatement();
    return err;
  }
  if (auto err = NextResultWithColumns()) {
    FreeStatement();
    return err;
  }
  return {};
}

base::Error Conn::Exec(std::string_view query, const Args& args) {
  if (auto err = Run(query, args)) {
    FreeStatement();
    return err;
  }
  return Finish();
}

base::Error Conn::Finish() {
  if (stmt_ == nullptr) return {};
  base::Error err;
  for (;;) {
    SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) {
      err = Diag(SQL_HANDLE_STMT, stmt_, "");
      if (broken_) break;
    }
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
  for (size_t i = 0; i < types_.size(); ++i) {
    SQLUSMALLINT col = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN ind = 0;
    switch (types_[i]) {
      case SQL_BIT: {
        unsigned char b = 0;
        rc = SQLGetData(stmt_, col, SQL_C_BIT, &b, sizeof b, &ind);
        if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
        row.push_back(ind == SQL_NULL_DATA ? Value() : Value(b != 0));
        break;
      }
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER:
      case SQL_BIGINT: {
        SQLBIGINT n = 0;
        rc = SQLGetData(stmt_, col, SQL_C_SBIGINT, &n, sizeof n, &ind);
        if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
        row.push_back(ind == SQL_NULL_DATA ? Value() : Value(static_cast<std::int64_t>(n)));
        break;
      }
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        double d = 0;
        rc = SQLGetData(stmt_, col, SQL_C_DOUBLE, &d, sizeof d, &ind);
        if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
        row.push_back(ind == SQL_NULL_DATA ? Value() : Value(d));
        break;
      }
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIMESTAMP:
      case SQL_TIMESTAMP:
      case kSSTimestampOffset: {
        SQL_TIMESTAMP_STRUCT ts{};
        rc = SQLGetData(stmt_, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
        if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
        row.push_back(ind == SQL_NULL_DATA ? Value() : Value(FromTimestamp(ts)));
        break;
      }
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: {
        Bytes data;
        unsigned char buf[16384];
        bool null = false;
        for (;;) {
          rc = SQLGetData(stmt_, col, SQL_C_BINARY, buf, sizeof buf, &ind);
          if (rc == SQL_NO_DATA) break;
          if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
          if (ind == SQL_NULL_DATA) {
            null = true;
            break;
          }
          size_t got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof buf)) ? sizeof buf : ind;
          data.insert(data.end(), buf, buf + got);
          if (rc == SQL_SUCCESS) break;
        }
        row.push_back(null ? Value() : Value(std::move(data)));
        break;
      }
      default: {
        // Texts of every kind, GUIDs, decimals and times of day: read as
        // UTF-16 in pieces, so that a value of any length arrives whole.
        std::u16string text;
        char16_t buf[8192];
        constexpr SQLLEN units = sizeof buf / sizeof buf[0];
        bool null = false;
        for (;;) {
          rc = SQLGetData(stmt_, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
          if (rc == SQL_NO_DATA) break;
          if (!Ok(rc)) return base::Fail(Diag(SQL_HANDLE_STMT, stmt_, ""));
          if (ind == SQL_NULL_DATA) {
            null = true;
            break;
          }
          SQLLEN got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf)) ? units - 1 : ind / 2;
          text.append(buf, static_cast<size_t>(got));
          if (rc == SQL_SUCCESS) break;
        }
        if (null) {
          row.emplace_back();
        } else if (types_[i] == SQL_DECIMAL || types_[i] == SQL_NUMERIC) {
          row.push_back(Value(Decimal{base::FromUTF16(text)}));
        } else {
          row.push_back(Value(base::FromUTF16(text)));
        }
        break;
      }
    }
  }
  return true;
}

std::string Conn::CurrentDatabase() {
  SQLCHAR buf[512] = {};
  SQLINTEGER len = 0;
  if (!Ok(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len))) return "";
  return std::string(reinterpret_cast<char*>(buf), std::min<size_t>(static_cast<size_t>(std::max<SQLINTEGER>(len, 0)), sizeof buf - 1));
}

bool Conn::Broken() {
  if (broken_) return true;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (Ok(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE) broken_ = true;
  return broken_;
}

}  // namespace tessaro::ormo::lake
