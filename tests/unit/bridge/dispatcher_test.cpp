#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <array>

#include "acl/access_check.h"
#include "acl/access_table.h"
#include "bridge/channel_group.h"
#include "bridge/resolved_access.h"
#include "build_config.h"
#include "fake_host_port.h"

namespace bridge {
namespace {

using testing::FakeRuntime;
using testing::RecordingSink;

// What reached a recording group's routines.
struct Seen {
  std::vector<std::string> commands;
  bool last_had_access = false;
  bool last_had_runtime = false;
};

// A group whose commands reply "handled <command>" and record what reached them. The names
// are literals: a command table refers to its names, it does not own them.
GroupPtr recording_group(std::string name, std::vector<std::string_view> commands,
                         std::shared_ptr<Seen> seen) {
  std::vector<Command> table;
  for (std::string_view c : commands) {
    table.push_back({c, RunOn::gui, [seen](Call& call) -> std::optional<Reply> {
                       seen->commands.emplace_back(call.command());
                       seen->last_had_access = call.request().access != nullptr;
                       seen->last_had_runtime = call.request().runtime != nullptr;
                       return ok("handled " + std::string(call.command()));
                     }});
  }
  return std::make_shared<const Group>(std::move(name), std::move(table));
}

InvokeKey test_key() {
  std::array<std::uint8_t, InvokeKey::kRandomBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return InvokeKey::from_bytes(bytes);
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : key_(test_key()),
        authority_(acl::build_site_access_table().value()),
        untrusted_key_(InvokeKey::from_bytes(std::array<std::uint8_t, 16>{9, 9, 9})),
        dispatcher_({key_, untrusted_key_}, authority_, groups_, rt_.runtime,
                    [this](std::string_view line) { log_.emplace_back(line); }) {
    groups_.add(recording_group("app", {"version"}, app_));
    groups_.add(recording_group("window", {"title"}, window_));
    groups_.add(make_channel_group());
  }

  // Dispatches a request from `origin` and returns the single reply, or nullopt for none.
  std::optional<Reply> send(std::string identifier, std::string origin = "http://localhost:3000",
                            std::string key = "", std::string window = "main") {
    Request request;
    request.identifier = std::move(identifier);
    request.caller_url = url::parse(origin).value();
    request.invoke_key = key.empty() ? std::string(key_.text()) : key;
    request.webview_label = "main";
    request.window_label = std::move(window);
    auto sink = std::make_shared<RecordingSink>();
    last_sink_ = sink;
    dispatcher_.dispatch(std::move(request), sink);
    if (sink->replies.empty()) return std::nullopt;
    EXPECT_EQ(sink->replies.size(), 1u);
    return sink->replies[0];
  }

  static std::string text(const std::optional<Reply>& reply) {
    if (!reply) return "<no reply>";
    if (const auto* e = std::get_if<ErrorReply>(&*reply))
      return "error: " + e->value.get<std::string>();
    if (const auto* j = std::get_if<JsonReply>(&*reply)) return "ok: " + j->text;
    return "ok: <bytes>";
  }

  FakeRuntime rt_;
  std::shared_ptr<RecordingSink> last_sink_;
  InvokeKey key_;
  acl::Authority authority_;
  InvokeKey untrusted_key_;
  GroupTable groups_;
  std::vector<std::string> log_;
  Dispatcher dispatcher_;
  std::shared_ptr<Seen> app_ = std::make_shared<Seen>();
  std::shared_ptr<Seen> window_ = std::make_shared<Seen>();
};

TEST_F(DispatcherTest, RoutesGrantedCommands) {
  EXPECT_EQ(text(send("plugin:app|version")), "ok: \"handled version\"");
  EXPECT_TRUE(app_->last_had_access);
  EXPECT_TRUE(app_->last_had_runtime);
  const std::string site = std::string("https://www.") + build_config::kSiteHost;
  EXPECT_EQ(text(send("plugin:window|title", site)), "ok: \"handled title\"");
}

TEST_F(DispatcherTest, DenialComesBeforeRouting) {
  const std::pair<const char*, const char*> cases[] = {
      {"plugin:window|set_title", "error: Command plugin:window|set_title not allowed by ACL"},
      {"plugin:nothere|x", "error: Command plugin:nothere|x not allowed by ACL"},
      {"plugin:window", "error: Command plugin:window not allowed by ACL"},
      {"plugin:event|listen|extra", "error: Command plugin:event|listen|extra not allowed by ACL"},
      {"PLUGIN:app|version", "error: Command PLUGIN:app|version not allowed by ACL"},
      {"version", "error: Command version not allowed by ACL"},
  };
  for (const auto& [identifier, expected] : cases) EXPECT_EQ(text(send(identifier)), expected);
  EXPECT_TRUE(window_->commands.empty());
  EXPECT_TRUE(app_->commands.empty());
  // The same granted command from a window of another label, or another origin, is refused.
  EXPECT_EQ(text(send("plugin:app|version", "http://localhost:3000", "", "other")),
            "error: Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(text(send("plugin:app|version", "http://localhost:3001")),
            "error: Command plugin:app|version not allowed by ACL");
}

TEST_F(DispatcherTest, RepeatedCallsGetTheVerdictOfTheirOwnCaller) {
  // Each refused caller right after a granted call of the same command: what the last
  // admitted request was given must not carry over to a caller differing in one input.
  const std::pair<const char*, const char*> refused[] = {
      {"http://localhost:3001", "main"},
      {"http://localhost:3000", "other"},
      {"https://localhost:3000", "main"},
  };
  const std::string denial = "error: Command plugin:app|version not allowed by ACL";
  for (const auto& [origin, window] : refused) {
    EXPECT_EQ(text(send("plugin:app|version")), "ok: \"handled version\"");
    EXPECT_EQ(text(send("plugin:app|version", origin, "", window)), denial)
        << origin << " " << window;
  }
  // A command the same caller may not call, right after one it may.
  EXPECT_EQ(text(send("plugin:window|set_title")),
            "error: Command plugin:window|set_title not allowed by ACL");
  // And the granted caller again, with its entries.
  app_->last_had_access = false;
  EXPECT_EQ(text(send("plugin:app|version")), "ok: \"handled version\"");
  EXPECT_TRUE(app_->last_had_access);
  EXPECT_EQ(app_->commands.size(), 4u);
}

TEST_F(DispatcherTest, NotFoundTexts) {
  // Granted, but the shell has no tray group.
  EXPECT_EQ(text(send("plugin:tray|get_by_id")), "error: plugin tray not found");
  // Granted, but the group does not know the command.
  EXPECT_EQ(text(send("plugin:app|name")), "error: Command name not found");
  EXPECT_TRUE(app_->commands.empty());
  // A local caller's application command is not checked and has no handler.
  EXPECT_EQ(text(send("do_things", "shell://localhost")), "error: Command do_things not found");
}

TEST_F(DispatcherTest, WrongKeyIsDroppedWithOneLineThatShowsNoKey) {
  const std::string wrong = "00000000000000000000";
  EXPECT_EQ(send("plugin:app|version", "http://localhost:3000", wrong), std::nullopt);
  EXPECT_EQ(last_sink_->drops, 1) << "the transport must let go of the dropped request";
  EXPECT_TRUE(app_->commands.empty());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].find(wrong), std::string::npos);
  EXPECT_EQ(log_[0].find(key_.text()), std::string::npos);
  EXPECT_EQ(log_[0].find('\n'), std::string::npos);

  // Page text cannot add lines to standard error.
  send("plugin:app|version\nforged line", "http://localhost:3000", wrong);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[1].find('\n'), std::string::npos);
}

TEST_F(DispatcherTest, ChannelFetchIsExemptFromTheCheck) {
  const auto id = rt_.store.park("main", JsonText{"[1]"});
  Request request;
  request.identifier = "plugin:__SHELL_CHANNEL__|fetch";
  request.caller_url = url::parse("https://elsewhere.example").value();
  request.invoke_key = std::string(key_.text());
  request.webview_label = "main";
  request.window_label = "main";
  request.headers["Shell-Channel-Id"] = std::to_string(id);
  auto sink = std::make_shared<RecordingSink>();
  dispatcher_.dispatch(std::move(request), sink);
  ASSERT_EQ(sink->replies.size(), 1u);
  EXPECT_EQ(std::get<JsonReply>(sink->replies[0]).text, "[1]");
}

TEST_F(DispatcherTest, UntrustedKeyIsAlwaysRefused) {
  // Whatever the caller URL says (the message transport takes the top document's), a request
  // carrying the untrusted key is refused, the exempt channel fetch included.
  const std::string untrusted(untrusted_key_.text());
  for (const char* identifier :
       {"plugin:app|version", "plugin:__SHELL_CHANNEL__|fetch", "plugin:tray|get_by_id"}) {
    EXPECT_EQ(text(send(identifier, "http://localhost:3000", untrusted)),
              std::string("error: Command ") + identifier + " not allowed by ACL");
  }
  EXPECT_TRUE(app_->commands.empty());
  EXPECT_TRUE(log_.empty());
}

TEST(GroupTable, KeepsRegistrationOrderAndFindsByName) {
  GroupTable table;
  auto seen = std::make_shared<Seen>();
  table.add(recording_group("path", {}, seen));
  table.add(recording_group("app", {"version"}, seen));
  table.add(make_channel_group());
  std::vector<std::string> names;
  for (const auto& g : table.groups()) names.emplace_back(g->name());
  EXPECT_EQ(names, (std::vector<std::string>{"path", "app", "__SHELL_CHANNEL__"}));
  EXPECT_EQ(table.find("app")->name(), "app");
  EXPECT_EQ(table.find("App"), nullptr);
  EXPECT_NE(table.find("app")->find("version"), nullptr);
  EXPECT_EQ(table.find("app")->find("versio"), nullptr);
}

}  // namespace
}  // namespace bridge
