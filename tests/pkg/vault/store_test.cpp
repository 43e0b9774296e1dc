#include "pkg/vault/store.h"

#include <gtest/gtest.h>

namespace tessaro::vault {
namespace {

TEST(Store, EncodesTheFileLayout) {
  EXPECT_EQ(EncodeStore(Store{}), "{\n \"version\": 1,\n \"credentials\": {}\n}");
  Store s;
  s.Credentials["b<&>"] = {"b<&>", "login\xE2\x80\xA8", "pw", ""};
  s.Credentials["a"] = {"a", "", "x", "0011"};
  EXPECT_EQ(EncodeStore(s),
            "{\n"
            " \"version\": 1,\n"
            " \"credentials\": {\n"
            "  \"a\": {\n"
            "   \"name\": \"a\",\n"
            "   \"login\": \"\",\n"
            "   \"password\": \"x\",\n"
            "   \"salt\": \"0011\"\n"
            "  },\n"
            "  \"b\\u003c\\u0026\\u003e\": {\n"
            "   \"name\": \"b\\u003c\\u0026\\u003e\",\n"
            "   \"login\": \"login\\u2028\",\n"
            "   \"password\": \"pw\"\n"
            "  }\n"
            " }\n"
            "}");
  auto back = DecodeStore(EncodeStore(s));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Credentials, s.Credentials);
}

TEST(Store, DecodesLeniently) {
  auto s = DecodeStore(R"({"version": 7, "other": [1], "credentials": {"x": {"name": "x", "login": null}}})");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Version, 7);
  EXPECT_EQ(s->Credentials.at("x").Name, "x");
  for (const char* text : {R"({"version": 1})", "null", R"({"credentials": null})"}) {
    auto empty = DecodeStore(text);
    ASSERT_TRUE(empty.has_value()) << text;
    EXPECT_TRUE(empty->Credentials.empty());
  }
  std::string badUTF8 = "{\"credentials\": {\"x\": {\"name\": \"\xff\"}}}";
  EXPECT_EQ(DecodeStore(badUTF8).value().Credentials.at("x").Name, "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeStore(Store{1, {{"\xff", {"\xff", "", "p", ""}}}}).find('\xff'), std::string::npos);
}

TEST(Store, RefusesDamagedText) {
  for (const char* text : {"", "{not json", "[]", R"({"version": "1"})", R"({"credentials": []})",
                           R"({"credentials": {"x": {"password": 5}}})"})
    EXPECT_FALSE(DecodeStore(text).has_value()) << text;
}

}  // namespace
}  // namespace tessaro::vault
