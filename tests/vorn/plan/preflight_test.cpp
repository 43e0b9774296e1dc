// The checks before anything is sent: every attribute against its type's
// description, the composite job block's own values, and the users whose
// login exists nowhere. Each fault is shown first as the handlers alone meet
// it (after statements ran), then stopped by the checks before any change.

#include "vorn/plan/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorn/kit/attribute_lists.h"
#include "vorn/testing/job_runner.h"
#include "vorn/config/resource_file.h"
#include "vorn/types/registry.h"
#include "vorn/config/variables.h"

namespace tessaro::vorn {
namespace {

using testing::JobRunner;
using testing::Pass;
using testing::Texts;

class PreflightTest : public JobRunner {
 protected:
  // The checks over the resources of one file text, as messages, with the
  // context the file was read with (which knows the databases it creates).
  enum class Said { Whole, Plain };
  Texts Checked(std::string_view text, const Variables* vars = nullptr, Said said = Said::Whole) {
    ParseContext ctx = TargetContext();
    if (vars) {
      ctx.Context = vars->EvalContext();
      for (const auto& [name, v] : vars->Vars) ctx.VariablePlaces[name] = v.Place;
    }
    DSFile parsed;
    Diagnostics diags = GetResourceBlocksContext(&ctx, text, "test.hcl", parsed);
    EXPECT_FALSE(diags.HasError()) << diags.AsError().Message();
    std::vector<const ResourceBlock*> ptrs;
    for (const auto& rb : parsed.Resources) ptrs.push_back(&rb);
    Texts out;
    for (const auto& err : Plan::Make(ptrs, ctx, *server_).check.faults)
      out.push_back(said == Said::Plain ? err.Plain() : err.Message());
    return out;
  }
};

// Every message of list holds part, and there are n of them.
void ExpectEachPreflight(const Texts& list, size_t n, std::string_view part, std::string_view what) {
  EXPECT_EQ(list.size(), n) << what << ": " << ::testing::PrintToString(list);
  for (const auto& m : list) EXPECT_NE(m.find(part), std::string::npos) << m;
}

// A required attribute is required by its row alone: a resource without
// it is refused once, with one text.
TEST_F(PreflightTest, AMissingRequiredAttributeIsRefusedOnce) {
  Start(AgentState());
  Texts faults = Checked("resource \"database_role_member\" \"m\" {\n  database = \"Sales\"\n  user = \"u\"\n}\n");
  EXPECT_EQ(faults, Texts{"database_role_member::m (test.hcl:1): missing attribute: role"});
}

// The handler reads the whole login before it sends anything, so it
// refuses what the check refuses, and the check names every fault.
TEST_F(PreflightTest, TypeFaultsOfALoginAreFoundBeforeTheCreateByTheHandlerAndTogetherByTheCheck) {
  Start(AgentState());
  StoreCredential("c", "Pa55word-1234");
  const char* text =
      "resource \"login\" \"typo\" {\n  tessaro_credential = \"c\"\n  check_policy = \"yes\"\n  disabled = \"no\"\n"
      "  default_database = true\n}\n";
  Pass alone = RunPass(Resources(text), true);
  EXPECT_EQ(alone.Changes(), Texts{});
  ASSERT_EQ(alone.results.size(), 1u);
  EXPECT_EQ(alone.Error().Message(), "1 resources (3 faults) can never be applied as written; nothing was sent");

  EXPECT_EQ(Checked(text),
            (Texts{"login::typo (test.hcl:1): test.hcl:3,3-23: a bool is required, got string",
                   "login::typo (test.hcl:1): test.hcl:4,3-18: a bool is required, got string",
                   "login::typo (test.hcl:1): test.hcl:5,3-26: a string is required, got bool"}));
}

// A fault carries the attribute it is about as a value: the check places
// it by that attribute's range, in the order the attributes are written,
// whatever readers or labels its cause passed through, and names the
// resource once, by its place.
TEST_F(PreflightTest, AFaultIsPlacedByItsAttributeNotByItsText) {
  Start(AgentState());
  struct Case {
    const char* text;
    Texts want;
  } cases[] = {
      // The object's name is read through the name reader, whose label
      // used to hide the attribute's place: the resource was named twice
      // and its fault came first, out of the order of the file.
      {"resource \"schema\" \"x\" {\n  owner = 5\n  database = \"d\"\n  schema = 5\n}\n",
       {"schema::x (test.hcl:1): test.hcl:2,3-12: a string is required, got number",
        "schema::x (test.hcl:1): test.hcl:4,3-13: a string is required, got number"}},
      {"resource \"database_user\" \"x\" {\n  database = 5\n  user = 5\n}\n",
       {"database_user::x (test.hcl:1): test.hcl:2,3-15: a string is required, got number",
        "database_user::x (test.hcl:1): test.hcl:3,3-11: a string is required, got number"}},
  };
  for (const Case& c : cases) {
    Texts got;
    for (const auto& m : Checked(c.text, nullptr, Said::Plain)) got.push_back(m);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST_F(PreflightTest, DatabaseValuesReportTheirOwnFaultNotABlankOne) {
  Start(AgentState());
  Texts got = Checked(
      "resource \"database\" \"d\" {\n  owner = [\"sa\"]\n  recovery_model = 5\n  compatibility_level = \"high\"\n"
      "  rcsi = \"on\"\n}\n"
      "resource \"database\" \"e\" {\n  owner = var.nope\n  recovery_model = var.nope\n}\n"
      "resource \"database\" \"f\" {\n  owner = \" \"\n  recovery_model = \"\"\n}\n"
      "resource \"database\" \"g\" {\n  ensure = \"absent\"\n  owner = \"\"\n}\n");
  ASSERT_EQ(got.size(), 8u) << ::testing::PrintToString(got);
  // In the order of the file, each naming the resource once.
  EXPECT_TRUE(got[0].starts_with("database::d (test.hcl:1): test.hcl:2,")) << got[0];
  EXPECT_NE(got[0].find("a string is required, got tuple"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find("a string is required, got number"), std::string::npos) << got[1];        // recovery_model
  EXPECT_NE(got[2].find("a whole number is required, got string"), std::string::npos) << got[2];  // level
  EXPECT_NE(got[3].find("a bool is required, got string"), std::string::npos) << got[3];          // rcsi
  for (size_t i : {4u, 5u}) {
    EXPECT_NE(got[i].find("database::e (test.hcl:7): "), std::string::npos) << got[i];
    EXPECT_NE(got[i].find("Unknown variable"), std::string::npos) << got[i];
  }
  EXPECT_EQ(got[6], "database::f (test.hcl:11): database 'f' owner can't be blank");
  EXPECT_EQ(got[7], "database::f (test.hcl:11): database 'f' recovery_model can't be blank");
}

// Every attribute with a fixed set, from the table: each value of the set
// passes (in another case too where case does not matter), and a value
// outside it is refused with a text naming the set (and, in the common
// text, the value).
TEST_F(PreflightTest, EveryFixedSetRefusesWhatIsOutsideIt) {
  size_t sets = 0;
  for (const AttributeList& list : HandlerAttributeLists()) {
    for (const AttributeSpec& a : list.attributes) {
      if (a.values.empty()) continue;
      ++sets;
      for (std::string_view v : a.values) {
        EXPECT_FALSE(a.CheckText(v, "x")) << list.type << "." << a.name << " " << v;
        std::string other = a.letters == Letters::AnyCase ? base::Lower(v) : std::string(v);
        EXPECT_FALSE(a.CheckText(other, "x")) << list.type << "." << a.name << " " << other;
      }
      base::Error err = a.CheckText("explode", "x");
      ASSERT_TRUE(err) << list.type << "." << a.name;
      for (std::string_view v : a.values) EXPECT_NE(err.Message().find(v), std::string::npos) << err.Message();
      if (a.outsideSet.empty()) {
        EXPECT_NE(err.Message().find("'explode'"), std::string::npos) << err.Message();
      }
      if (a.letters == Letters::Exact) {
        EXPECT_TRUE(a.CheckText(base::Upper(a.values.front()), "x")) << list.type << "." << a.name;
      }
    }
  }
  EXPECT_EQ(sets, 6u);  // notify_on, frequency, on_success, on_failure, subsystem, recovery_model
}

// A text holding a NUL character (a raw byte of the file: backslashes are
// no escapes here) is refused by the reading, in every kind of attribute (a
// name, the object's name, a plain text, a value of a set, a list, a map),
// before anything is sent: no statement can carry it.
TEST_F(PreflightTest, ANulCharacterIsRefusedInEveryKindOfTextAttribute) {
  Start(AgentState());
  struct Case {
    const char* resource;  // '@' stands for the NUL byte
    const char* attr;
  } cases[] = {
      {"resource \"login\" \"l\" {\n  login = \"a@b\"\n}\n", "login"},
      {"resource \"database_user\" \"u\" {\n  database = \"Sales\"\n  user = \"u\"\n  default_schema = \"s@\"\n}\n",
       "default_schema"},
      {"resource \"schema\" \"s\" {\n  database = \"Sales\"\n  schema = \"@\"\n}\n", "schema"},
      {"resource \"database_user\" \"d\" {\n  database = \"Sa@les\"\n  user = \"u\"\n}\n", "database"},
      {"resource \"agent_operator\" \"o\" {\n  name = \"o\"\n  email_address = \"a@@b.c\"\n}\n", "email_address"},
      {"resource \"agent_job_step\" \"j\" {\n  job = \"j\"\n  step_id = 1\n  step = \"st@ep\"\n}\n", "step"},
      {"resource \"database\" \"r\" {\n  recovery_model = \"FULL@\"\n}\n", "recovery_model"},
      {"resource \"agent_alert\" \"a\" {\n  name = \"a\"\n  severity = 17\n  email_operators = [\"op@\"]\n}\n",
       "email_operators"},
      {"resource \"query_store\" \"q\" {\n  database = \"Sales\"\n  size_map = { \"x\" = \"1@\" }\n}\n", "size_map"},
  };
  for (const Case& c : cases) {
    std::string text = c.resource;
    std::replace(text.begin(), text.end(), '@', '\0');
    Texts faults = Checked(text, nullptr, Said::Plain);
    std::string want = std::string(c.attr) + " holds a NUL character (\\u0000), which the server cannot take";
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(),
                            [&](const std::string& f) { return f.find(want) != std::string::npos; }))
        << c.resource << ::testing::PrintToString(faults);
  }
}

// A set compares ASCII letters without regard to case and every other
// character exactly; a limit counts UTF-16 code units of the text as sent.
TEST(AttributeSpec, SetsFoldASCIIOnlyAndLimitsCountUTF16Units) {
  const AttributeSpec& notify = HandlerAttributeList("agent_job").attribute("notify_on");
  EXPECT_EQ(notify.Position("SUCCESS"), std::optional<size_t>(1));
  for (std::string_view lookAlike : {"\xC5\xBFuccess", "fa\xC4\xB1lure", "complet\xC4\xB1on", "N\xC3\x89VER"})
    EXPECT_FALSE(notify.Position(lookAlike)) << lookAlike;
  const AttributeSpec& message = HandlerAttributeList("agent_alert").attribute("notification_message");
  std::string emoji;
  for (int i = 0; i < 256; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(message.CheckText(emoji, "a"));
  EXPECT_EQ(message.CheckText(emoji + "x", "a").Message(), "notification_message must be 512 characters or less");
}

// Each fault is said once, with what it needs to be mended: a refused day
// is the one fault of a weekly schedule, a number past the top says so,
// and a value outside a set shows the value and the variable it came from.
TEST_F(PreflightTest, EachFaultIsSaidOnceWithWhatMendsIt) {
  Start(AgentState());
  Variables vars;
  vars.Vars["recovery"] = Variable{"recovery", hcl::Value::String("FUL"), {"defaults.hcl"}, "defaults.hcl:8"};
  Texts got = Checked(
      "resource \"agent_job\" \"j\" {}\n"
      "resource \"agent_job_schedule\" \"s\" {\n  job = \"j\"\n  frequency = \"weekly\"\n  days = [\"M\"]\n}\n"
      "resource \"agent_job_step\" \"t\" {\n  job = \"j\"\n  step = \"x\"\n  step_id = 2147483648\n}\n"
      "resource \"database\" \"Sales\" {\n  recovery_model = recovery\n}\n",
      &vars);
  EXPECT_EQ(got, (Texts{"agent_job_schedule::s (test.hcl:2): agent.parsedays: invalid day: 'M'",
                        "agent_job_step::t (test.hcl:7): step_id must be 1 or more: 2147483648 (too large: the "
                        "most is 2,147,483,647)",
                        "database::Sales (test.hcl:12): database 'Sales' recovery_model must be SIMPLE, FULL or "
                        "BULK_LOGGED, got 'FUL' (from variable recovery at defaults.hcl:8)"}));
}

TEST_F(PreflightTest, EnsureValuesAHandlerRefusesAreFoundBeforeIt) {
  Start(AgentState());
  Texts got = Checked(
      "resource \"configuration\" \"cost threshold for parallelism\" {\n  ensure = \"absent\"\n  value = 5\n}\n"
      "resource \"sql_script\" \"s\" {\n  ensure = \"alter\"\n  file = \"a.sql\"\n  test_query = \"SELECT 1\"\n}\n"
      "resource \"configuration\" \"max degree of parallelism\" {\n  ensure = \"alter\"\n  value = 0\n}\n");
  EXPECT_EQ(got, (Texts{"configuration::cost threshold for parallelism (test.hcl:1): absent isn't supported for "
                        "sys.configurations",
                        "sql_script::s (test.hcl:5): sql_script resources ensure must be 'present'"}));
}

TEST_F(PreflightTest, AStepActionOutsideItsSetIsRefusedByTheHandlerAndBeforeItAlike) {
  Start(AgentState());
  const char* text =
      "resource \"agent_job\" \"j\" {}\n"
      "resource \"agent_job_step\" \"j-1\" {\n  job = \"j\"\n  step_id = 1\n  step = \"one\"\n"
      "  command = \"SELECT 1\"\n  on_success = \"explode\"\n}\n";
  Pass alone = RunPass(Resources(text), false);
  EXPECT_EQ(alone.Refusal(), "invalid on_success: 'explode'; want next, failure or success");
  EXPECT_EQ(Checked(text), (Texts{"agent_job_step::j-1 (test.hcl:2): invalid on_success: 'explode'; want next, "
                                  "failure or success"}));
}

TEST_F(PreflightTest, ATooLongProviderIsRefusedByTheHandlerAndBeforeItAlike) {
  Start(AgentState());
  std::string provider(129, 'p');
  std::string text = "resource \"linked_server\" \"REMOTE1\" {\n  provider = \"" + provider + "\"\n}\n";
  Pass alone = RunPass(Resources(text), true);
  EXPECT_EQ(alone.Changes(), Texts{});
  EXPECT_EQ(alone.Refusal(), "'provider' is longer than 128 characters, the most the server keeps");
  EXPECT_EQ(Checked(text), (Texts{"linked_server::REMOTE1 (test.hcl:1): 'provider' is longer than 128 characters, "
                                  "the most the server keeps"}));
  EXPECT_EQ(Checked("resource \"linked_server\" \"REMOTE1\" {\n  provider = \"" + provider.substr(1) + "\"\n}\n"),
            Texts{});
}

// The sets and ranges of the Agent resources are the table's alone: every
// value the table takes passes the handler and the check, and a value
// outside it is refused by both with the table's own text. A change of a
// set or a limit in the table changes both alike.
TEST_F(PreflightTest, TheAgentHandlersAndTheCheckTakeWhatTheTableTakes) {
  Start(AgentState());
  auto agent = sim::State::Load(sim::test::SourcePath("tests/sim/states/agent.json"));
  ASSERT_TRUE(agent) << agent.error().Message();
  // The job the steps and schedules below name, with none of its own.
  WithState([&](sim::State& st) {
    st.doc()["agent"]["properties"] = agent->doc()["agent"]["properties"];
    st.doc()["agent"]["jobs"].push_back(sim::Json{{"job_id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                                  {"name", "bare"},
                                                  {"enabled", 1},
                                                  {"owner", "sa"},
                                                  {"steps", sim::Json::array()}});
  });
  // A resource of the type that needs nothing else but attr = value.
  auto resource = [](std::string_view type, std::string_view attr, const std::string& value) {
    std::string body = base::Sprintf("  %s = %s\n", attr, value);
    if (type == "agent_job_schedule") body = "  job = \"bare\"\n  days = [\"mo\"]\n" + body;
    if (type == "agent_job_step") {
      body = "  job = \"bare\"\n  step = \"s\"\n" + body;
      if (attr != "step_id") body = "  step_id = 1\n" + body;
    }
    // An alert needs an error number or a severity that is not 0.
    if (type == "agent_alert" && value == "0") body += attr == "severity" ? "  message_id = 50001\n" : "  severity = 17\n";
    return base::Sprintf("resource \"%s\" \"x\" {\n%s}\n", type, body);
  };
  auto accepted = [&](const std::string& text) {
    Pass alone = RunPass(Resources(text), false);
    EXPECT_FALSE(alone.Error()) << text << alone.Error().Message();
    EXPECT_EQ(Checked(text), Texts{}) << text;
  };
  auto refused = [&](std::string_view type, const std::string& text, const base::Error& want) {
    ASSERT_TRUE(want) << text;
    Pass alone = RunPass(Resources(text), true);
    EXPECT_EQ(alone.Refusal(), want.Message()) << text;
    EXPECT_EQ(alone.Changes(), Texts{}) << text;
    EXPECT_EQ(Checked(text), Texts{base::Sprintf("%s::x (test.hcl:1): %s", type, want.Message())}) << text;
  };
  size_t rules = 0;
  for (const AttributeList& list : HandlerAttributeLists()) {
    if (!list.type.starts_with("agent")) continue;
    for (const AttributeSpec& a : list.attributes) {
      if (!a.values.empty()) {
        ++rules;
        for (std::string_view v : a.values) {
          accepted(resource(list.type, a.name, base::Sprintf("\"%s\"", v)));
          if (a.letters == Letters::AnyCase) accepted(resource(list.type, a.name, "\"" + base::Upper(v) + "\""));
        }
        refused(list.type, resource(list.type, a.name, "\"explode\""), a.CheckText("explode", "x"));
      }
      if (a.ranged) {
        ++rules;
        accepted(resource(list.type, a.name, std::to_string(a.least)));
        // The table takes the most of step_id, but the job bare has no step:
        // the server takes step 1 only, and the check says so in its words.
        if (a.name == "step_id")
          EXPECT_EQ(Checked(resource(list.type, a.name, std::to_string(a.most))),
                    Texts{base::Sprintf("agent_job_step::x (test.hcl:1): job 'bare' has 0 steps when step %d is added: "
                                        "apply would fail with The specified '@step_id' is invalid (valid values are: "
                                        "1..1).",
                                        a.most)});
        else if (a.name != "max_job_history")
          accepted(resource(list.type, a.name, std::to_string(a.most)));
        for (std::int64_t outside : {a.least - 1, a.most + 1})
          refused(list.type, resource(list.type, a.name, std::to_string(outside)), a.CheckNumber(outside, "x"));
      }
    }
  }
  // 5 sets; max_history, max_job_history, message_id, severity, step_id, retry_interval, retry_attempts
  EXPECT_EQ(rules, 12u);
}

TEST_F(PreflightTest, AUserWithoutALoginFailsInApplyAndIsReportedBeforeAnyChange) {
  Start(AgentState());
  const char* ghost = "resource \"database_user\" \"ghost\" {\n  database = \"Sales\"\n  user = \"ghost\"\n}\n";
  // Refused before sending in the test pass as in apply.
  for (bool applying : {false, true}) {
    Pass pass = RunPass(Resources(ghost), applying);
    EXPECT_NE(pass.Refusal().find("'ghost' is not a valid login or you do not have permission."), std::string::npos)
        << pass.Error().Message();
  }
  EXPECT_EQ(Checked(ghost),
            (Texts{"database_user::ghost (test.hcl:1): user 'ghost' of database 'Sales' needs a login of its name, "
                   "which is neither on the server nor created by this configuration: apply would fail with 'ghost' "
                   "is not a valid login or you do not have permission."}));

  StoreCredential("c", "Pa55word-1234");
  struct Case {
    const char* what;
    std::string text;
    size_t failures;
  };
  const std::vector<Case> cases = {
      {"a login the run creates before it",
       "resource \"login\" \"GHOST\" {\n  tessaro_credential = \"c\"\n}\n" + std::string(ghost), 0},
      {"a login the run creates only after it",
       std::string(ghost) + "resource \"login\" \"GHOST\" {\n  tessaro_credential = \"c\"\n}\n", 1},
      {"a login block's user", "login \"ghost\" {\n  tessaro_credential = \"c\"\n  database \"Sales\" {}\n}\n", 0},
      {"a login the run only alters", std::string(ghost) + "resource \"login\" \"ghost\" {\n  ensure = \"alter\"\n}\n",
       1},
      {"a login on the server", "resource \"database_user\" \"r\" {\n  database = \"Sales\"\n  user = \"SA\"\n}\n", 0},
      {"a user that is dropped",
       "resource \"database_user\" \"g\" {\n  ensure = \"absent\"\n  database = \"Sales\"\n"
       "  user = \"ghost\"\n}\n",
       0},
      {"a Windows user", "resource \"database_user\" \"w\" {\n  database = \"Sales\"\n  user = \"SIMDOM\\\\ann\"\n}\n",
       0},
      {"a database the run creates",
       "resource \"database\" \"New\" {}\nresource \"database_user\" \"g\" {\n  database = \"New\"\n  user = "
       "\"ghost\"\n}\n",
       1},
      {"a read-only database", "resource \"database_user\" \"g\" {\n  database = \"Archive\"\n  user = \"ghost\"\n}\n",
       0},
  };
  for (const auto& c : cases) ExpectEachPreflight(Checked(c.text), c.failures, "needs a login of its name", c.what);
}

TEST_F(PreflightTest, AUserThatExistsNeedsNoLogin) {
  Start(AgentState());
  WithState([](sim::State& s) {
    for (auto& db : s.doc()["databases"])
      if (db["name"] == "Sales") db["users"] = {{{"name", "orphan"}}};
  });
  EXPECT_EQ(Checked("resource \"database_user\" \"o\" {\n  database = \"Sales\"\n  user = \"orphan\"\n}\n"), Texts{});
}

TEST_F(PreflightTest, ARepeatedStepIsRefusedByTheServerMidwayAndWhenTheJobBlockIsRead) {
  Start(AgentState());
  // The same job as separate resources: the server refuses the second step
  // after the job and its first step were added.
  Pass alone =
      RunPass(Resources("resource \"agent_job\" \"j\" {}\n"
                        "resource \"agent_job_step\" \"j-1\" {\n  job = \"j\"\n  step_id = 1\n  step = \"s\"\n}\n"
                        "resource \"agent_job_step\" \"j-2\" {\n  job = \"j\"\n  step_id = 2\n  step = \"s\"\n}\n"),
              true);
  EXPECT_NE(alone.Error().Message().find("@step_name ('s') already exists"), std::string::npos)
      << alone.Error().Message();
  EXPECT_EQ(alone.Changes(),
            (Texts{"BEGIN TRANSACTION", "EXEC sp_add_job @job_name=N'j', @owner_login_name=N'sa'",
                   "EXEC sp_add_jobserver @job_name=N'j', @server_name = N'(local)'", "COMMIT TRANSACTION",
                   "EXEC sp_add_jobstep @job_name=N'j', @step_id=1, @step_name=N's'",
                   "EXEC sp_add_jobstep @job_name=N'j', @step_id=2, @step_name=N's'"}));

  struct Case {
    const char* text;
    std::string want;  // the diagnostic; empty: none
  };
  const std::vector<Case> cases = {
      {"job \"j\" {\n  step \"s\" {}\n  step \"S\" {}\n}\n",
       "test.hcl:3,3-13: Duplicate step name; The job \"j\" has a step \"S\" already, at test.hcl:2,3-13; step names "
       "must be unique within a job."},
      {"job \"j\" {\n  step \"a\" {\n    name = \"s\"\n  }\n  step \"s\" {}\n}\n",
       "test.hcl:5,3-13: Duplicate step name; The job \"j\" has a step \"s\" already, at test.hcl:2,3-13; step names "
       "must be unique within a job."},
      {"job \"j\" {\n  schedule \"d\" {\n    frequency = \"daily\"\n  }\n  schedule \"d\" {\n    frequency = \"once\"\n"
       "  }\n}\n",
       "test.hcl:5,3-17: Duplicate schedule name; The job \"j\" has a schedule \"d\" already, at test.hcl:2,3-17; "
       "schedule names must be unique within a job."},
      {"job \"j\" {\n  step \"s\" {}\n  schedule \"s\" {\n    frequency = \"daily\"\n  }\n}\n", ""},
  };
  for (const auto& c : cases) {
    ParseContext ctx = TargetContext();
    DSFile parsed;
    Diagnostics diags = GetResourceBlocksContext(&ctx, c.text, "test.hcl", parsed);
    EXPECT_EQ(diags.HasError() ? diags.AsError().Message() : "", c.want) << c.text;
  }
}

TEST_F(PreflightTest, JobBlockValuesAreCheckedAgainstTheResourceTypesSets) {
  Start(AgentState());
  Texts got = Checked(
      "job \"j\" {\n  notify_on = \"sometimes\"\n  step \"a\" {\n    on_success = \"Next\"\n    on_failure = \"quit\"\n"
      "    subsystem = \"bash\"\n  }\n  step \"b\" {\n    subsystem = \"powershell\"\n    on_failure = \"next\"\n  }\n"
      "  schedule \"d\" {\n    frequency = \"hourly\"\n  }\n}\n");
  EXPECT_EQ(got,
            (Texts{"job::j (test.hcl:1): invalid notify level: sometimes; want never, success, failure or "
                   "completion",
                   "job::j (test.hcl:1): step 'a': invalid subsystem: 'bash'; want TSQL, CmdExec, "
                   "PowerShell, SSIS, ActiveScripting, Snapshot, LogReader, Distribution, Merge, QueueReader, "
                   "ANALYSISQUERY or ANALYSISCOMMAND (any case)",
                   "job::j (test.hcl:1): step 'a': invalid on_success: 'Next'; want next, failure or success",
                   "job::j (test.hcl:1): step 'a': invalid on_failure: 'quit'; want next, failure or success",
                   "job::j (test.hcl:1): schedule 'd': unknown frequency: hourly; want once, daily, or weekly"}));
}

// What the target's edition or release has no object or form for is
// refused before anything is sent, naming the resource by its place; the
// same resource passes where the edition or release takes it.
TEST_F(PreflightTest, WhatTheEditionOrReleaseLacksIsRefusedBeforeSending) {
  const std::string azure = "move the resource to a file that Azure SQL Database targets do not read";
  const std::string longSID = "0x01060000000000640000000000000000" + std::string(32, 'C');
  const std::string shortSID = "0x" + std::string(32, 'C');
  auto login = [](const std::string& sid) {
    return "resource \"login\" \"n\" {\n  tessaro_credential = \"c\"\n  sid = \"" + sid + "\"\n}\n";
  };
  struct Case {
    int edition;
    std::string version;
    std::string text;
    std::string want;  // empty: passes
  };
  const std::string cloud = "12.0.2000.8", y2019 = "15.0.4153.1", y2022 = "16.0.4135.4", y2025 = "17.0.100.2";
  const std::vector<Case> cases = {
      {5, cloud, "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n",
       "configuration::cost threshold for parallelism (test.hcl:1): Azure SQL Database has no server settings "
       "(sp_configure, sys.configurations): " + azure},
      {5, cloud, "resource \"server_permission\" \"p\" {\n  login = \"app\"\n  permission = \"VIEW SERVER STATE\"\n}\n",
       "server_permission::p (test.hcl:1): Azure SQL Database has no server permissions (sys.server_permissions): " +
           azure},
      {5, cloud, "resource \"linked_server\" \"REMOTE1\" {\n  provider = \"MSOLEDBSQL\"\n}\n",
       "linked_server::REMOTE1 (test.hcl:1): Azure SQL Database has no linked servers (sys.servers): " + azure},
      {5, cloud, "resource \"server_role_member\" \"m\" {\n  login = \"app\"\n  role = \"dbcreator\"\n}\n",
       "server_role_member::m (test.hcl:1): Azure SQL Database has no fixed server role 'dbcreator': " + azure},
      {8, cloud, "resource \"login\" \"SIMDOM\\\\ann\" {}\n",
       "login::SIMDOM\\ann (test.hcl:1): A managed instance has no Windows logins (CREATE LOGIN ... FROM WINDOWS): "
       "move the resource to a file that managed instance targets do not read"},
      {8, cloud, "resource \"agent_alert\" \"a\" {\n  severity = 17\n}\n",
       "agent_alert::a (test.hcl:1): A managed instance has no SQL Server Agent alerts (sp_add_alert): move the "
       "resource to a file that managed instance targets do not read"},
      {3, y2022, "resource \"agent_alert\" \"a\" {\n  severity = 17\n}\n", ""},
      {5, cloud, login(shortSID),
       "login::n (test.hcl:1): Supplied parameter sid should be binary(32): Azure SQL Database takes a SID of "
       "0x01060000000000640000000000000000 and the 16 bytes of a GUID"},
      {5, cloud, login(longSID), ""},
      {8, cloud, login(longSID), ""},
      {3, y2022, login(longSID), "login::n (test.hcl:1): Supplied parameter sid should be binary(16)."},
      {3, y2022, login(shortSID), ""},
      {3, y2022, "resource \"linked_server\" \"REMOTE1\" {}\n",
       "linked_server::REMOTE1 (test.hcl:1): provider: from SQL Server 2022 the server needs the provider named (SQL "
       "Server Native Client, taken when none was named, is no longer shipped): set provider = \"MSOLEDBSQL\""},
      {3, y2019, "resource \"linked_server\" \"REMOTE1\" {}\n", ""},
      {3, y2019,
       "resource \"server_permission\" \"p\" {\n  login = \"app_reader\"\n  permission = \"VIEW SERVER SECURITY STATE\"\n}\n",
       "server_permission::p (test.hcl:1): server permission VIEW SERVER SECURITY STATE came with SQL Server 2022; the "
       "target's release (major version 15) does not have it"},
      {3, y2019, "resource \"database\" \"Sales\" {\n  compatibility_level = 160\n}\n",
       "database::Sales (test.hcl:1): compatibility_level 160: Valid values of the database compatibility level are "
       "100, 110, 120, 130, 140, or 150."},
      {3, y2025, "resource \"database\" \"Sales\" {\n  compatibility_level = 170\n}\n", ""},
      {8, cloud, "resource \"database\" \"Sales\" {\n  compatibility_level = 170\n}\n", ""},
  };
  for (const Case& c : cases) {
    sim::State st = AgentState(c.edition);
    st.doc()["properties"]["product_version"] = c.version;
    Start(std::move(st), "sa", "Simulat0r!", c.edition == 5 ? "Sales" : "");
    ASSERT_FALSE(HasFatalFailure());
    StoreCredential("c", "Pa55word-1234");
    EXPECT_EQ(Checked(c.text), c.want.empty() ? Texts{} : Texts{c.want}) << c.edition << " " << c.version << "\n"
                                                                           << c.text;
  }
}

}  // namespace
}  // namespace tessaro::vorn

namespace tessaro::vorn {
namespace {

// A step added past the last step of its job plus one is refused, the
// job's steps counted as the run leaves them before it: a new step after
// the last adds one, an absent step that names another step than the one
// at its id removes nothing, and one that names the step at its id
// removes it.
TEST_F(PreflightTest, AStepPastTheLastIsCountedAsTheRunLeavesTheSteps) {
  Start(AgentState());
  AddJob("J", Json::array({Step(1, "a"), Step(2, "b")}));
  auto step = [](std::string_view id, std::string_view ensure, int n, std::string_view name) {
    return base::Sprintf("resource \"agent_job_step\" \"%s\" {\n  job = \"J\"\n  step_id = %d\n  step = \"%s\"\n%s}\n",
                         id, n, name, ensure == "absent" ? "  ensure = \"absent\"\n" : "  command = \"SELECT 1\"\n");
  };
  const std::string pastTheLast =
      "agent_job_step::new (test.hcl:7): job 'J' has 1 step when step 3 is added: apply would fail with The "
      "specified '@step_id' is invalid (valid values are: 1..2).";
  struct Case {
    const char* what;
    std::string text;
    Texts want;
  };
  for (const Case& c : {
           Case{"a step after the last", step("new", "present", 3, "c"), {}},
           Case{"a removal of another step's name after a new step",
                step("add", "present", 3, "c") + step("gone", "absent", 2, "other") + step("new", "present", 4, "d"),
                {}},
           Case{"a removal of the last step", step("gone", "absent", 2, "b") + step("new", "present", 3, "c"),
                {pastTheLast}},
       }) {
    EXPECT_EQ(Checked(c.text), c.want) << c.what;
  }
}

}  // namespace
}  // namespace tessaro::vorn
