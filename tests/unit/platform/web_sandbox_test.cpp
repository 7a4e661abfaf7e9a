#include "platform/web_sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class WebSandboxProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumora-sandbox-probe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in for bubblewrap: a shell script with the given body.
  std::string program(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  fs::path dir_;
};

TEST_F(WebSandboxProbeTest, ReportsWhyBubblewrapCannotStart) {
  struct Case {
    std::string name;
    std::string body;  // empty: no such program
    std::string expected;
  };
  const std::vector<Case> cases{
      // Its own first line, without the blank lines or the line end around it.
      {"refuses", "echo >&2; echo 'bwrap: No permissions to create new namespace' >&2; exit 1",
       "bwrap: No permissions to create new namespace"},
      {"silent", "exit 3", "it exited with status 3"},
      {"killed", "kill -9 $$", "it was ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::WebSandboxProbe probe(program(c.name, c.body).c_str(), "/usr/bin/true");
    auto result = probe.finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
  const std::string missing = (dir_ / "missing").string();
  platform::WebSandboxProbe probe(missing.c_str(), "/usr/bin/true");
  auto result = probe.finish();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find(missing), std::string::npos) << result.error();
}

TEST_F(WebSandboxProbeTest, RunsTheProxyInsideWithTheEnginesNamespaces) {
  // The stand-in records its arguments: the proxy must be what runs inside.
  const std::string record = (dir_ / "args").string();
  const std::string fake = program("records", "printf '%s\\n' \"$@\" > '" + record + "'");
  platform::WebSandboxProbe probe(fake.c_str(), "/the/proxy");
  ASSERT_TRUE(probe.finish().has_value());
  std::ifstream in(record);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()),
            (std::vector<std::string>{"--", "/the/proxy", "--version"}));
  for (const char* flag : {"--unshare-all", "--die-with-parent", "--proc"}) {
    EXPECT_NE(std::find(args.begin(), args.end(), flag), args.end()) << flag;
  }
}

}  // namespace
