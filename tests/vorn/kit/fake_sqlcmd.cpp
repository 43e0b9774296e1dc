// A stand-in for sqlcmd in the SQL script tests. It refuses -P, checks its
// other arguments and that SQLCMDPASSWORD is set with -U, appends what it
// was given to the file FAKE_SQLCMD_RECORD (one JSON line per run), reads
// the script, replaces $(name) by the -v values, splits it into batches at
// GO lines and runs them on the simulator through the test ODBC client,
// ending with status 1 at the first error. With -E it only records.
// It records the names of the proxy variables it was given too.
// FAKE_SQLCMD_FLOOD makes it write 200 KiB to each stream first.

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/test/odbc_client.h"

namespace {

int fail(const std::string& why) {
  std::cerr << "fake sqlcmd: " << why << "\n";
  return 2;
}

struct Args {
  std::optional<std::string> server, script, database, user;
  std::map<std::string, std::string> vars;
  bool b = false, x1 = false, integrated = false;
};

std::optional<std::string> parse(int argc, char** argv, Args& a) {
  auto value = [&](int& i) -> std::optional<std::string> {
    if (i + 1 >= argc) return std::nullopt;
    return std::string(argv[++i]);
  };
  for (int i = 1; i < argc; ++i) {
    std::string f = argv[i];
    std::optional<std::string> v;
    if (f == "-P") return "-P is refused: the password belongs in SQLCMDPASSWORD";
    if (f == "-b") a.b = true;
    else if (f == "-X1") a.x1 = true;
    else if (f == "-E") a.integrated = true;
    else if (f == "-S" && (v = value(i))) a.server = v;
    else if (f == "-i" && (v = value(i))) a.script = v;
    else if (f == "-d" && (v = value(i))) a.database = v;
    else if (f == "-U" && (v = value(i))) a.user = v;
    else if (f == "-v" && (v = value(i))) {
      size_t eq = v->find('=');
      if (eq == std::string::npos || eq == 0) return "bad -v: " + *v;
      a.vars[v->substr(0, eq)] = v->substr(eq + 1);
    } else {
      return "unexpected argument: " + f;
    }
  }
  if (!a.server || !a.script || !a.b || !a.x1) return "-S, -i, -b and -X1 are required";
  if (!a.script->starts_with("/")) return "-i needs an absolute path: " + *a.script;
  if (a.integrated == a.user.has_value()) return "exactly one of -E and -U is required";
  if (a.user && !std::getenv("SQLCMDPASSWORD")) return "-U without SQLCMDPASSWORD";
  if (a.integrated && std::getenv("SQLCMDPASSWORD")) return "-E with SQLCMDPASSWORD";
  return std::nullopt;
}

void record(int argc, char** argv) {
  const char* file = std::getenv("FAKE_SQLCMD_RECORD");
  if (!file) return;
  nlohmann::json j;
  j["args"] = std::vector<std::string>(argv + 1, argv + argc);
  j["password_env"] = std::getenv("SQLCMDPASSWORD") != nullptr;
  std::vector<std::string> proxies;  // the proxy variables it was given
  for (char** e = environ; *e != nullptr; ++e) {
    std::string name(*e, std::strcspn(*e, "="));
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.ends_with("_proxy")) proxies.push_back(name);
  }
  j["proxy_env"] = proxies;
  std::ofstream(file, std::ios::app) << j.dump() << "\n";
}

void flood() {
  std::string chunk(1024, 'x');
  for (int i = 0; i < 200; ++i) std::fwrite(chunk.data(), 1, chunk.size(), stderr);
  for (int i = 0; i < 200; ++i) std::fwrite(chunk.data(), 1, chunk.size(), stdout);
  std::fflush(stdout);
}

// The script with every $(name) replaced; an unknown name is an error.
std::optional<std::string> substitute(const std::string& text, const std::map<std::string, std::string>& vars,
                                      std::string& out) {
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "$(") == 0) {
      size_t end = text.find(')', i);
      if (end == std::string::npos) return "unclosed $(";
      std::string name = text.substr(i + 2, end - i - 2);
      auto it = vars.find(name);
      if (it == vars.end()) return "'" + name + "' scripting variable not defined.";
      out += it->second;
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return std::nullopt;
}

std::vector<std::string> batches(const std::string& text) {
  std::vector<std::string> out(1);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::string t = line;
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ' || t.back() == '\t')) t.pop_back();
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(0, 1);
    if (t == "GO" || t == "go" || t == "Go") out.emplace_back();
    else out.back() += line + "\n";
  }
  return out;
}

// The port of "[tcp:]host,port".
std::optional<int> port(std::string server) {
  if (server.starts_with("tcp:")) server.erase(0, 4);
  size_t comma = server.rfind(',');
  if (comma == std::string::npos) return std::nullopt;
  return std::atoi(server.c_str() + comma + 1);
}

}  // namespace

int main(int argc, char** argv) {
  record(argc, argv);
  if (std::getenv("FAKE_SQLCMD_FLOOD")) flood();
  Args a;
  if (auto why = parse(argc, argv, a)) return fail(*why);
  if (a.integrated) return 0;

  std::ifstream in(*a.script, std::ios::binary);
  if (!in) return fail("cannot open " + *a.script);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string script;
  if (auto why = substitute(text, a.vars, script)) {
    std::cerr << *why << "\n";
    return 1;
  }
  auto p = port(*a.server);
  if (!p) return fail("no port in -S " + *a.server);

  tessaro::sim::test::OdbcClient client;
  auto st = client.Connect(*p, *a.user, std::getenv("SQLCMDPASSWORD"), a.database.value_or(""));
  if (!st.ok) {
    std::cerr << "Sqlcmd: Error: " << st.All();
    return 1;
  }
  for (const auto& batch : batches(script)) {
    if (batch.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    st = client.Query(batch);
    if (!st.ok) {
      std::cerr << st.All();
      return 1;
    }
    std::cout << "(batch done)\n";
  }
  return 0;
}
