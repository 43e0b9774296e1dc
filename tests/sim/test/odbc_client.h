#pragma once
// A small ODBC client for the simulator's tests: the FreeTDS driver through
// unixODBC, an independent TDS implementation.

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaro::sim::test {

/// The outcome of one ODBC call: ok, or its diagnostics.
struct OdbcStatus {
  struct Record {
    int native = 0;  // the server's error number
    std::string state;
    std::string message;
  };
  bool ok = true;
  std::vector<Record> records;

  /// The first record's message (for failure output).
  std::string message() const { return records.empty() ? "" : records.front().message; }
  /// True when some record has the error number and contains text.
  bool Has(int native, const std::string& text) const {
    for (const auto& r : records)
      if (r.native == native && r.message.find(text) != std::string::npos) return true;
    return false;
  }
  /// Every record, one a line.
  std::string All() const {
    std::string out;
    for (const auto& r : records) out += std::to_string(r.native) + " " + r.message + "\n";
    return out;
  }
};

/// A result: column names and rows of texts (nullopt for NULL).
struct OdbcResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

/// A parameter bound to a "?" marker: text (as NVARCHAR) or integer.
struct OdbcParam {
  std::optional<std::string> text;
  std::optional<long long> integer;

  static OdbcParam Text(std::string t) { return {std::move(t), std::nullopt}; }
  static OdbcParam Int(long long v) { return {std::nullopt, v}; }
};

/// One ODBC connection with time-outs, so no test can hang.
class OdbcClient {
 public:
  OdbcClient();
  ~OdbcClient();
  OdbcClient(const OdbcClient&) = delete;
  OdbcClient& operator=(const OdbcClient&) = delete;

  /// Connects with a FreeTDS connection string for 127.0.0.1:port.
  OdbcStatus Connect(int port, const std::string& user, const std::string& password,
                     const std::string& database = "", const std::string& extra = "");
  /// Runs sql with parameters; the first result set goes into out.
  OdbcStatus Query(const std::string& sql, const std::vector<OdbcParam>& params = {}, OdbcResult* out = nullptr,
                   int timeout_seconds = 10);

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

}  // namespace tessaro::sim::test
