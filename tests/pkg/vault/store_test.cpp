/*
 * Tests the vault's text format and the file-backed vault. EncodeStore writes a fixed, sorted and
 * escaped layout that DecodeStore reads back to equal credentials. DecodeStore accepts unknown
 * fields, nulls and bad UTF-8 but refuses wrong JSON types. On create, FileVault makes its file
 * mode 0600, and when chmod fails it reads the file as it is and logs a single warning. PlainVault
 * lets the file hold plain passwords, and FixedModeFS makes every chmod fail.
 */
#include "pkg/vault/store.h"

#include <gtest/gtest.h>

#include "log/capture.h"

namespace tessaro::vault {
namespace {

TEST(Store, EncodesTheFileLayout) {
  // An empty store still writes the version and an empty credentials object, indented by one space
  // per level.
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
  // Only the credentials map is compared after the round trip.
  auto back = DecodeStore(EncodeStore(s));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Credentials, s.Credentials);
}

TEST(Store, DecodesLeniently) {
  // An unknown top-level field and a version other than 1 do not stop decoding, and a null login
  // is accepted.
  auto s = DecodeStore(R"({"version": 7, "other": [1], "credentials": {"x": {"name": "x", "login": null}}})");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Version, 7);
  EXPECT_EQ(s->Credentials.at("x").Name, "x");
  // A missing credentials object, a null one, and a whole document of null each decode to an empty
  // store instead of failing.
  for (const char* text : {R"({"version": 1})", "null", R"({"credentials": null})"}) {
    auto empty = DecodeStore(text);
    ASSERT_TRUE(empty.has_value()) << text;
    EXPECT_TRUE(empty->Credentials.empty());
  }
  // Invalid UTF-8 is replaced when decoding rather than refused, and EncodeStore never writes the
  // raw byte out.
  std::string badUTF8 = "{\"credentials\": {\"x\": {\"name\": \"\xff\"}}}";
  EXPECT_EQ(DecodeStore(badUTF8).value().Credentials.at("x").Name, "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeStore(Store{1, {{"\xff", {"\xff", "", "p", ""}}}}).find('\xff'), std::string::npos);
}

TEST(Store, RefusesDamagedText) {
  // Empty or malformed text, a top-level array, and fields of the wrong JSON type (a string
  // version, an array of credentials, a numeric password) each make DecodeStore return no value.
  for (const char* text : {"", "{not json", "[]", R"({"version": "1"})", R"({"credentials": []})",
                           R"({"credentials": {"x": {"password": 5}}})"})
    EXPECT_FALSE(DecodeStore(text).has_value()) << text;
}

// A view on which no file's mode can be changed, as with another user's
// file or a read-only file system.
class FixedModeFS : public base::MemFS {
 public:
  // Every mode change fails with this text, which the warning test expects to see copied into the
  // log.
  base::Error Chmod(const std::string& path, mode_t) override {
    return base::Errorf("chmod %s: Operation not permitted", path);
  }
};

// A vault that keeps passwords as they are.
class PlainVault : public FileVault {
 public:
  PlainVault(base::FS* fs, std::string file) : FileVault(fs, std::move(file)) {}
  using FileVault::create;

 private:
  // Both hooks leave the credential as it is and succeed, so the file's plain passwords read back
  // directly.
  base::Error seal(Credential&) const override { return {}; }
  base::Error unseal(Credential&) const override { return {}; }
};

constexpr const char* kOneCredential =
    R"({"version": 1, "credentials": {"a": {"name": "a", "login": "l", "password": "p"}}})";

TEST(FileVault, OwnFileIsMadePrivate) {
  base::MemFS fs;
  // The file starts readable by others so that create has a mode to tighten.
  ASSERT_FALSE(fs.WriteFile("/vault.json", kOneCredential, 0644));
  PlainVault v(&fs, "/vault.json");
  ASSERT_FALSE(v.create());
  EXPECT_EQ(fs.Mode("/vault.json"), 0600);
}

TEST(FileVault, FileWhoseModeCannotBeSetIsReadWithOneWarning) {
  FixedModeFS fs;
  ASSERT_FALSE(fs.WriteFile("/vault.json", kOneCredential, 0644));
  log::Capture capture;
  // Two vaults over the same file each meet the failed chmod, yet the capture must hold exactly
  // one warning line.
  for (int i = 0; i < 2; ++i) {
    PlainVault v(&fs, "/vault.json");
    ASSERT_FALSE(v.create());
    auto c = v.Get("a");
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(c->Login, "l");
  }
  std::string text = capture.Text();
  // The warning carries the chmod error text and ends in CRLF.
  EXPECT_EQ(text,
            "WARN  the vault file's mode cannot be set to 0600, so it is read as it is: chmod /vault.json: Operation not "
            "permitted\r\n");
}

}  // namespace
}  // namespace tessaro::vault
