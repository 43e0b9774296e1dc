#pragma once
// Sets the local time zone for one test (POSIX TZ rules, which the C
// library reads without a zone database) and puts the old one back.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tessaro::dates {

class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// New York's rules: EST, UTC-5, and EDT, UTC-4, from the second Sunday of
// March to the first Sunday of November.
inline constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

}  // namespace tessaro::dates
