#pragma once
// Starting a simulator with the shipped default state for a test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sim/server.h"

namespace tessaro::sim::test {

/// The path of a file under the source tree.
inline std::string SourcePath(const std::string& rel) {
  const char* root = std::getenv("TESSARO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + rel;
}

/// The shipped default state.
inline State DefaultState() {
  auto s = State::Load(SourcePath("tests/sim/states/default.json"));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().Message());
  return s ? std::move(*s) : State();
}

/// A simulator on 127.0.0.1 and a free port, stopped when the test ends.
inline std::unique_ptr<Server> StartServer(State state, Options options = {}) {
  options.port = 0;
  auto s = Server::Start(std::move(state), options);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().Message());
  return s ? std::move(*s) : nullptr;
}

}  // namespace tessaro::sim::test
