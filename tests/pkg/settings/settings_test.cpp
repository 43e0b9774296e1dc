/*
 * Exercises the settings Store: a flag that carries a value beats a loaded file value, which beats
 * a default. Names match in any case, and the loaded file's name is kept. Int and Bool parse the
 * stored text, and their errors name the settings file only when that text came from the file.
 */
#include "pkg/settings/settings.h"

#include <gtest/gtest.h>

namespace tessaro::settings {
namespace {

TEST(Store, FlagThenFileThenDefaultThenFlagDefault) {
  Store s;
  s.SetDefault("threads", "0");
  // A flag bound with no value does not override, so the default 0 still answers.
  s.BindFlag("threads", std::nullopt, "0");
  EXPECT_EQ(s.Int("threads").value(), 0);
  s.Load({{"Threads", "2"}}, "./tessaro.settings.json");
  EXPECT_EQ(s.Int("THREADS").value(), 2);
  // Now the flag carries 4, which beats the file's 2.
  s.BindFlag("threads", "4", "0");
  EXPECT_EQ(s.Int("threads").value(), 4);
  EXPECT_EQ(s.File(), "./tessaro.settings.json");

  // An unset flag whose default is empty still counts as set, unlike a name never mentioned.
  s.BindFlag("http_proxy", std::nullopt, "");
  EXPECT_EQ(s.Get("http_proxy"), std::optional<std::string>(""));
  EXPECT_EQ(s.Get("nothing"), std::nullopt);
  EXPECT_EQ(s.String("nothing"), "");

  s.Reset();
  EXPECT_EQ(s.Get("threads"), std::nullopt);
  EXPECT_EQ(s.File(), "");
}

TEST(Store, TypedReads) {
  Store s;
  s.Load({{"a", "true"}, {"b", "F"}, {"c", "1"}, {"d", "yes"}, {"n", " -12 "}, {"x", "12abc"}, {"e", ""}}, "f");
  EXPECT_TRUE(s.Bool("a").value());
  EXPECT_FALSE(s.Bool("b").value());
  EXPECT_TRUE(s.Bool("c").value());
  // A name with no value reads as false rather than as an error.
  EXPECT_FALSE(s.Bool("unset").value());
  EXPECT_EQ(s.Bool("d").error().Message(), "settings file f: setting d: \"yes\" is not true or false");
  EXPECT_EQ(s.Int("n").value(), -12);
  EXPECT_EQ(s.Int("c").value(), 1);
  EXPECT_EQ(s.Int("x").error().Message(), "settings file f: setting x: \"12abc\" is not an integer");
  EXPECT_EQ(s.Int("e").error().Message(), "settings file f: setting e: \"\" is not an integer");
  // A flag's or a default's text is not the file's.
  s.BindFlag("x", "2x", std::nullopt);
  EXPECT_EQ(s.Int("x").error().Message(), "setting x: \"2x\" is not an integer");
  s.SetDefault("z", "no");
  EXPECT_EQ(s.Bool("z").error().Message(), "setting z: \"no\" is not true or false");
}

}  // namespace
}  // namespace tessaro::settings
