#include "sim/test/odbc_client.h"

#include "base/format.h"

namespace tessaro::sim::test {
namespace {

// Reads the diagnostic records from number 1 upward until SQLGetDiagRec stops returning
// SQL_SUCCESS; the 6-byte state buffer holds the five-character SQLSTATE and its terminating zero.
OdbcStatus diag(SQLSMALLINT type, SQLHANDLE h) {
  OdbcStatus s;
  s.ok = false;
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLCHAR text[1024] = {0};
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i)
    s.records.push_back({native, reinterpret_cast<char*>(state), reinterpret_cast<char*>(text)});
  return s;
}

}  // namespace

OdbcClient::OdbcClient() {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  // The ODBC version must be set on the environment before a connection handle is allocated from
  // it.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
}

OdbcClient::~OdbcClient() {
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

OdbcStatus OdbcClient::Connect(int port, const std::string& user, const std::string& password,
                               const std::string& database, const std::string& extra) {
  // The 10 s limits bound the wait on a server that never answers.
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  std::string cs = base::Sprintf(
      "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%d;UID=%s;PWD={%s};TDS_Version=7.4;ClientCharset=UTF-8;", port, user,
      password);
  if (!database.empty()) cs += "DATABASE=" + database + ";";
  cs += extra;
  SQLRETURN r = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(r)) return diag(SQL_HANDLE_DBC, dbc_);
  connected_ = true;
  return {};
}

OdbcStatus OdbcClient::Query(const std::string& sql, const std::vector<OdbcParam>& params, OdbcResult* out,
                             int timeout_seconds) {
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
  SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_seconds)), 0);
  // All three vectors are sized before any binding and never resized, so the addresses handed to
  // SQLBindParameter stay valid until SQLExecDirect reads them.
  std::vector<std::string> texts(params.size());
  std::vector<SQLLEN> lens(params.size());
  std::vector<long long> ints(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    auto n = static_cast<SQLUSMALLINT>(i + 1);
    if (params[i].integer) {
      ints[i] = *params[i].integer;
      lens[i] = 0;
      SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 0, 0, &ints[i], 0, &lens[i]);
    } else {
      texts[i] = params[i].text.value_or("");
      // The indicator SQL_NULL_DATA sends NULL when the parameter has no text.
      lens[i] = params[i].text ? static_cast<SQLLEN>(texts[i].size()) : SQL_NULL_DATA;
      SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 200, 0, texts[i].data(),
                       static_cast<SQLLEN>(texts[i].size()), &lens[i]);
    }
  }
  SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  // SQL_NO_DATA is not an error here; it can come from a statement that touched no rows.
  if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
    auto s = diag(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return s;
  }
  OdbcStatus status;
  SQLSMALLINT ncols = 0;
  SQLNumResultCols(st, &ncols);
  // Results are read only when the caller asked for them; otherwise they are discarded with the
  // handle.
  if (out && ncols > 0) {
    for (SQLSMALLINT c = 1; c <= ncols; ++c) {
      SQLCHAR name[256] = {0};
      SQLSMALLINT nl = 0;
      SQLColAttribute(st, static_cast<SQLUSMALLINT>(c), SQL_DESC_NAME, name, sizeof name, &nl, nullptr);
      out->columns.emplace_back(reinterpret_cast<char*>(name));
    }
    while (SQL_SUCCEEDED(r = SQLFetch(st))) {
      std::vector<std::optional<std::string>> row;
      for (SQLSMALLINT c = 1; c <= ncols; ++c) {
        // Long values come in pieces: each call fills the buffer less its
        // terminating zero until SQL_SUCCESS.
        std::optional<std::string> value;
        for (;;) {
          char buf[4096];
          SQLLEN ind = 0;
          SQLRETURN g = SQLGetData(st, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &ind);
          // A NULL leaves value empty, which keeps NULL apart from an empty string.
          if (!SQL_SUCCEEDED(g) || ind == SQL_NULL_DATA) break;
          value = value.value_or("") + buf;
          if (g == SQL_SUCCESS) break;
        }
        row.push_back(std::move(value));
      }
      out->rows.push_back(std::move(row));
    }
    // The fetch loop ends on SQL_NO_DATA when it runs to the end; any other ending returns its
    // diagnostics, while the rows already read stay in out.
    if (r != SQL_NO_DATA) status = diag(SQL_HANDLE_STMT, st);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return status;
}

}  // namespace tessaro::sim::test
