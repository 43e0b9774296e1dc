// Reading procedure calls written as T-SQL text.

#include "sim/model/proccall.h"

#include <gtest/gtest.h>

namespace tessaro::sim {
namespace {

TEST(ProcCall, ReadsTextsNumbersAndNull) {
  // Doubled quotes stand for one quote, numbers may carry a sign, and N'' texts keep their CRLF.
  // NULL is a kind of its own, for which Text gives nullopt.
  auto call = ParseProcCall(
      "dbo.sp_add_jobstep @job_name='O''Brien', @Step_ID=-3, @flags=+12, @proxy_name=NULL,\r\n"
      "    @command=N'SELECT ''x'';\r\nGO'");
  ASSERT_TRUE(call) << call.error().Message();
  EXPECT_EQ(call->name, "dbo.sp_add_jobstep");
  EXPECT_EQ(call->Text("job_name"), "O'Brien");
  EXPECT_EQ(call->Number("step_id"), -3);  // parameter names fold to lower case
  EXPECT_EQ(call->Number("flags"), 12);
  EXPECT_EQ(call->args.at("proxy_name").kind, ProcValue::Kind::Null);
  EXPECT_EQ(call->Text("proxy_name"), std::nullopt);
  EXPECT_EQ(call->Text("command"), "SELECT 'x';\r\nGO");
  EXPECT_EQ(call->Number("job_name"), std::nullopt);  // a text is no number
}

TEST(ProcCall, ExecKeywordAndSemicolon) {
  // EXEC or EXECUTE is optional in any case. Spaces around = and one trailing semicolon are
  // allowed.
  for (const char* text : {"EXEC msdb.dbo.sp_x @a=1;", "execute msdb.dbo.sp_x @a = 1 ; ", "msdb.dbo.sp_x @a=1"}) {
    SCOPED_TRACE(text);
    auto call = ParseProcCall(text);
    ASSERT_TRUE(call) << call.error().Message();
    EXPECT_EQ(call->name, "msdb.dbo.sp_x");
    EXPECT_EQ(call->Number("a"), 1);
  }
  auto bare = ParseProcCall("EXEC dbo.sp_get_sqlagent_properties");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->args.empty());
}

TEST(ProcCall, RefusesMalformedCalls) {
  // The cases refused are: an empty text, a missing = or value, an unclosed quote, a missing
  // comma, a name repeated apart from case, a second statement, a name without @, a number beyond
  // the 64-bit range and a bare word.
  for (const char* text : {"", "dbo.sp_x @a", "dbo.sp_x @a=", "dbo.sp_x @a='open", "dbo.sp_x @a=1 @b=2",
                           "dbo.sp_x @a=1, @A=2", "dbo.sp_x @a=1; SELECT 1", "dbo.sp_x a=1",
                           "dbo.sp_x @a=99999999999999999999", "dbo.sp_x @a=x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseProcCall(text));
  }
}

}  // namespace
}  // namespace tessaro::sim
