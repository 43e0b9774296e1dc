// Changes to linked servers and their login mappings through the system
// procedures, called as T-SQL text in master: sp_addlinkedserver (a new
// linked server gets the default mapping that uses the caller's own
// credentials), sp_serveroption for the ten options, sp_dropserver (with
// 'droplogins' also its mappings), sp_addlinkedsrvlogin (replacing the
// mapping of that local login) and sp_droplinkedsrvlogin, with the
// server's errors (15028, 15015, 15007, 15190, 15600).
//
// The remote password of a mapping is kept in its remote_password member;
// the journal keeps the statement with N'_redacted_' in its place.

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/agent_limits.h"
#include "sim/model/catalog.h"
#include "sim/model/proccall.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// The text of an argument: a literal, or nothing for NULL or an absent one.
std::optional<std::string> text(const ProcCall& call, std::string_view param, size_t index) {
  const ProcValue* v = call.Arg(param, index);
  if (!v || v->kind == ProcValue::Kind::Null) return std::nullopt;
  if (v->kind == ProcValue::Kind::Number) return std::to_string(v->number);
  return v->text;
}

// The parsed call, or nothing with an error answered that does not repeat
// the statement.
std::optional<ProcCall> parse(Call& c) {
  auto call = ParseProcCall(c.text);
  if (!call) {
    c.reply.Error(102, "Incorrect syntax in the arguments of the procedure call.");
    return std::nullopt;
  }
  return std::move(*call);
}

Json& servers(State& state) {
  Json& list = state.Section("linked_servers", Json::array());
  // Ids the readers derive from the position stay as they were when a
  // server before them goes.
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i].contains("server_id")) list[i]["server_id"] = static_cast<int64_t>(i) + 1;
  return list;
}

// The linked server of that name, or null with error 15015 answered.
Json* existing(Call& c, const std::optional<std::string>& name) {
  Json* s = name ? c.state.Find(servers(c.state), *name) : nullptr;
  if (!s)
    c.reply.Error(15015, base::Sprintf("The server '%s' does not exist. Use sp_helpserver to show available servers.",
                                       name.value_or("")));
  return s;
}

void addLinkedServer(Call& c) {
  auto call = parse(c);
  if (!call) return;
  auto name = text(*call, "server", 0);
  if (!name || name->empty()) {
    c.reply.Error(201, "Procedure or function 'sp_addlinkedserver' expects parameter '@server', which was not supplied.");
    return;
  }
  Json& list = servers(c.state);
  if (c.state.Find(list, *name) || catalog::Same(c.state, *name, c.state.Property("server_name"))) {
    c.reply.Error(15028, base::Sprintf("The server '%s' already exists.", *name));
    return;
  }
  int64_t id = 1;
  for (const auto& s : list) id = std::max(id, s["server_id"].get<int64_t>() + 1);
  auto product = text(*call, "srvproduct", 1), provider = text(*call, "provider", 2);
  auto source = text(*call, "datasrc", 3), cat = text(*call, "catalog", 6);
  // From 2022 the provider taken when none is named (SQL Server Native
  // Client) is no longer shipped: what the server then does is not said, so
  // the simulator refuses it.
  if (!provider && catalog::MajorVersion(c.state) >= 16) {
    c.reply.Error(7403, "The OLE DB provider \"SQLNCLI\" has not been registered.");
    return;
  }
  Json s{{"name", *name}, {"server_id", id}};
  if (!provider && (!product || base::EqualFold(*product, "SQL Server"))) {
    // Only a name: another SQL Server instance known by that network name.
    s["product"] = "SQL Server";
    s["provider"] = "SQLNCLI";
    s["data_source"] = *name;
  } else {
    s["product"] = product.value_or("");
    s["provider"] = provider.value_or("");
    if (source) s["data_source"] = *source;
  }
  if (cat) s["catalog"] = *cat;
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, bool>>{
           {"is_linked", true}, {"data_access", true}, {"rpc", false}, {"rpc_out", false}, {"msdtc", true},
           {"collation_compatible", false}, {"use_remote_collation", true}, {"lazy_schema_validation", false}})
    s[key] = value;
  s["query_timeout"] = 0;
  s["connect_timeout"] = 0;
  s["collation_name"] = nullptr;
  s["logins"] = Json::array({Json{{"local_login", ""}, {"uses_self", true}}});
  list.push_back(std::move(s));
}

// 'true', 'on' and 1 are true; 'false', 'off' and 0 are false.
std::optional<bool> truth(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  if (base::EqualFold(*v, "true") || base::EqualFold(*v, "on") || *v == "1") return true;
  if (base::EqualFold(*v, "false") || base::EqualFold(*v, "off") || *v == "0") return false;
  return std::nullopt;
}

void invalidOption(Call& c) {
  c.reply.Error(15600, "An invalid parameter or option was specified for procedure 'sys.sp_serveroption'.");
}

void serverOption(Call& c) {
  auto call = parse(c);
  if (!call) return;
  Json* s = existing(c, text(*call, "server", 0));
  if (!s) return;
  std::string option = base::Lower(text(*call, "optname", 1).value_or(""));
  auto value = text(*call, "optvalue", 2);
  static const std::pair<const char*, const char*> kFlags[] = {
      {"data access", "data_access"},
      {"rpc", "rpc"},
      {"rpc out", "rpc_out"},
      {"remote proc transaction promotion", "msdtc"},
      {"collation compatible", "collation_compatible"},
      {"use remote collation", "use_remote_collation"},
      {"lazy schema validation", "lazy_schema_validation"}};
  for (const auto& [opt, key] : kFlags) {
    if (option != opt) continue;
    auto on = truth(value);
    if (!on) return invalidOption(c);
    (*s)[key] = *on;
    return;
  }
  if (option == "connect timeout" || option == "query timeout") {
    if (auto err = value ? msdb::IntText(*value) : std::nullopt) return c.reply.Error(err->number, err->message);
    int64_t n = -1;
    if (value && !value->empty() && value->find_first_not_of("0123456789") == std::string::npos) n = std::stoll(*value);
    if (n < 0) return invalidOption(c);
    (*s)[option == "connect timeout" ? "connect_timeout" : "query_timeout"] = n;
    return;
  }
  if (option == "collation name") {
    if (value && !value->empty()) (*s)["collation_name"] = *value;
    else (*s)["collation_name"] = nullptr;
    return;
  }
  invalidOption(c);
}

void dropServer(Call& c) {
  auto call = parse(c);
  if (!call) return;
  auto name = text(*call, "server", 0);
  Json* s = existing(c, name);
  if (!s) return;
  bool droplogins = base::EqualFold(text(*call, "droplogins", 1).value_or(""), "droplogins");
  if (!droplogins && !s->value("logins", Json::array({1})).empty()) {
    c.reply.Error(15190, base::Sprintf("There are still remote logins or linked logins for the server '%s'.",
                                       catalog::Text(*s, "name")));
    return;
  }
  Json& list = servers(c.state);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (&*it == s) {
      list.erase(it);
      return;
    }
  }
}

// The mapping of the local login ("" for the default one) of a server.
Json* mapping(const State& state, Json& server, const std::string& local) {
  if (!server.contains("logins")) server["logins"] = Json::array({Json{{"local_login", ""}, {"uses_self", true}}});
  for (auto& m : server["logins"])
    if (local.empty() ? catalog::Text(m, "local_login").empty() : catalog::Same(state, catalog::Text(m, "local_login"), local))
      return &m;
  return nullptr;
}

// The local login of the call, canonical ("" for the default mapping), or
// nothing with error 15007 answered.
std::optional<std::string> localLogin(Call& c, const ProcCall& call, size_t index) {
  auto local = text(call, "locallogin", index);
  if (!local) return std::string();
  const Json* login = c.state.FindLogin(*local);
  if (!login) {
    c.reply.Error(15007, base::Sprintf("'%s' is not a valid login or you do not have permission.", *local));
    return std::nullopt;
  }
  return catalog::Text(*login, "name");
}

void addLinkedLogin(Call& c) {
  auto call = parse(c);
  if (!call) return;
  Json* s = existing(c, text(*call, "rmtsrvname", 0));
  if (!s) return;
  auto local = localLogin(c, *call, 2);
  if (!local) return;
  auto useself = truth(text(*call, "useself", 1).value_or("true"));
  if (!useself) {
    c.reply.Error(15600, "An invalid parameter or option was specified for procedure 'sys.sp_addlinkedsrvlogin'.");
    return;
  }
  Json m{{"local_login", *local}, {"uses_self", *useself}};
  auto user = text(*call, "rmtuser", 3), password = text(*call, "rmtpassword", 4);
  // @rmtpassword is a sysname: a longer password cannot be stored (the
  // server's answer to one is not documented, so it is refused).
  if (password && base::RuneCount(*password) > 128) {
    c.reply.Error(50000, "sim: @rmtpassword is longer than the 128 characters of a sysname.");
    return;
  }
  m["remote_name"] = !*useself && user ? Json(*user) : Json(nullptr);
  if (!*useself && password) m["remote_password"] = *password;
  if (Json* old = mapping(c.state, *s, *local)) *old = std::move(m);
  else (*s)["logins"].push_back(std::move(m));
}

void dropLinkedLogin(Call& c) {
  auto call = parse(c);
  if (!call) return;
  Json* s = existing(c, text(*call, "rmtsrvname", 0));
  if (!s) return;
  auto local = localLogin(c, *call, 1);
  if (!local) return;
  const Json* m = mapping(c.state, *s, *local);
  // Dropping a mapping that does not exist: not documented, so refused.
  if (!m) {
    c.reply.Error(50000, base::Sprintf("sim: the linked server '%s' has no mapping for %s (not documented: refused).",
                                       catalog::Text(*s, "name"), local->empty() ? "every login" : "'" + *local + "'"));
    return;
  }
  Json& list = (*s)["logins"];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (&*it == m) {
      list.erase(it);
      return;
    }
  }
}

// The statement with the literal after @rmtpassword= replaced by
// N'_redacted_'.
std::string maskPassword(const std::string& text) {
  std::string lower = base::Lower(text);
  size_t at = lower.find("@rmtpassword");
  if (at == std::string::npos) return text;
  size_t i = at + 12;
  while (i < text.size() && (text[i] == ' ' || text[i] == '=' || text[i] == '\t')) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == 'N' || text[i] == 'n')) ++i;
  if (i >= text.size() || text[i] != '\'') return text;
  for (++i; i < text.size(); ++i) {
    if (text[i] != '\'') continue;
    if (i + 1 < text.size() && text[i + 1] == '\'') {
      ++i;
      continue;
    }
    break;
  }
  return text.substr(0, start) + "N'_redacted_'" + text.substr(std::min(i + 1, text.size()));
}

void RegisterLinkedserverChanges(Registry& r) {
  // Azure SQL Database has none of these procedures.
  auto proc = [&r](const char* name, const char* procedure, void (*handler)(Call&)) {
    r.Statement(name, std::string("EXEC ") + procedure + " {any}", [procedure, handler](Call& c) {
      if (!catalog::NoSuchProcedureInAzure(c, procedure)) handler(c);
    });
  };
  proc("linkedservers.add", "sp_addlinkedserver", addLinkedServer);
  proc("linkedservers.option", "sp_serveroption", serverOption);
  proc("linkedservers.drop", "sp_dropserver", dropServer);
  proc("linkedservers.add_login", "sp_addlinkedsrvlogin", addLinkedLogin);
  r.Mask("linkedservers.add_login", maskPassword);
  proc("linkedservers.drop_login", "sp_droplinkedsrvlogin", dropLinkedLogin);
}

SIM_RECOGNISERS(RegisterLinkedserverChanges);

}  // namespace
}  // namespace tessaro::sim
