// Every dispatched request is answered exactly once, whatever its routine does, on the reply
// sinks of both transports.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>

#include "acl/access_check.h"
#include "acl/access_table.h"
#include "bridge/dispatcher.h"
#include "bridge/message_transport.h"
#include "fake_host_port.h"

namespace bridge {
namespace {

using testing::FakeRuntime;
using testing::RecordingSink;

// Fills the key bytes with one seed, which makes keys repeatable and lets two seeds stand for two
// different keys.
InvokeKey key_of(std::uint8_t seed) {
  std::array<std::uint8_t, InvokeKey::kRandomBytes> bytes{};
  bytes.fill(seed);
  return InvokeKey::from_bytes(bytes);
}

// One way a routine can end, with where it runs and which kind of answer must come out.
struct Behaviour {
  const char* name;
  RunOn run_on;
  Routine routine;
  bool expect_error;  // the one answer is an error (else the routine's success)
};

// The first answer wins: a routine that has replied keeps its success whatever it does next, and
// one that ends without an answer gets an error in its place.
std::vector<Behaviour> behaviours() {
  return {
      {"replies", RunOn::gui, [](Call&) -> std::optional<Reply> { return ok(1); }, false},
      {"throws before replying", RunOn::gui,
       [](Call&) -> std::optional<Reply> { throw std::runtime_error("boom"); }, true},
      {"replies through its handle, then throws", RunOn::gui,
       [](Call& call) -> std::optional<Reply> {
         DeferredReply later = call.defer();
         later.reply(ok(1));
         // The success is already delivered, so this exception must not turn into a second answer.
         throw std::runtime_error("after the reply");
       },
       false},
      {"replies twice through its handle", RunOn::gui,
       [](Call& call) -> std::optional<Reply> {
         DeferredReply later = call.defer();
         later.reply(ok(1));
         // Must be discarded: the sink may hold one reply.
         later.reply(ok(2));
         return std::nullopt;
       },
       false},
      {"defers and lets the handle go unanswered", RunOn::gui,
       [](Call& call) -> std::optional<Reply> {
         // The handle is destroyed unanswered on return. Returning nullopt is legitimate after
         // defer(), so the error has to come from the handle's end.
         DeferredReply later = call.defer();
         return std::nullopt;
       },
       true},
      {"gives nothing without deferring", RunOn::gui,
       [](Call&) -> std::optional<Reply> { return std::nullopt; }, true},
      {"throws something that is no exception class", RunOn::gui,
       [](Call&) -> std::optional<Reply> { throw 42; }, true},
      {"throws on a worker", RunOn::pool,
       [](Call&) -> std::optional<Reply> { throw std::logic_error("worker"); }, true},
      {"replies on a worker", RunOn::pool, [](Call&) -> std::optional<Reply> { return ok(1); },
       false},
      {"replies and throws on a worker", RunOn::pool,
       [](Call& call) -> std::optional<Reply> {
         call.defer().reply(ok(1));
         throw std::runtime_error("after the reply");
       },
       false},
  };
}

class ExactlyOnce : public ::testing::Test {
 protected:
  ExactlyOnce() : authority_(acl::build_site_access_table().value()) {}

  // Carries a granted command, caller and label with the accepted key. If the access check refused
  // it, the denial would be the one answer and the routine under test would not run.
  Request request() const {
    Request r;
    r.identifier = "plugin:app|version";
    r.caller_url = url::parse("http://localhost:3000").value();
    r.invoke_key = std::string(key_.text());
    r.webview_label = "main";
    r.window_label = "main";
    return r;
  }

  FakeRuntime rt_;
  // Dispatches one request to a group whose only command behaves as `b`, and runs whatever
  // that queued.
  void dispatch(const Behaviour& b, const ReplySinkPtr& sink) {
    GroupTable groups;
    // The group and command names must match the identifier in request(), or the answer is a
    // not-found error.
    groups.add(std::make_shared<const Group>(
        "app", std::vector<Command>{{"version", b.run_on, b.routine}}));
    Dispatcher dispatcher({key_, untrusted_}, authority_, groups, rt_.runtime,
                          [](std::string_view) {});
    dispatcher.dispatch(request(), sink);
    // The fake host only queues pool and GUI tasks, so worker rows have no answer until this runs.
    // It must happen here, while the local groups and dispatcher are still alive.
    rt_.host.run_all();
  }

  InvokeKey key_ = key_of(1);
  InvokeKey untrusted_ = key_of(2);
  acl::Authority authority_;
};

// The scheme transport's sink is this single-use base plus the finishing of the engine's
// request, so a recording sink stands in for it.
TEST_F(ExactlyOnce, OnTheSinkOfTheSchemeTransport) {
  for (const Behaviour& b : behaviours()) {
    SCOPED_TRACE(b.name);
    auto sink = std::make_shared<RecordingSink>();
    dispatch(b, sink);
    // An assertion and not an expectation, since the next lines read the first reply.
    ASSERT_EQ(sink->replies.size(), 1u);
    EXPECT_EQ(std::holds_alternative<ErrorReply>(sink->replies[0]), b.expect_error);
    if (auto* e = std::get_if<ErrorReply>(&sink->replies[0])) {
      // Exceptions, a thrown int, an abandoned handle and an empty return all share this prefix.
      EXPECT_TRUE(e->value.get<std::string>().starts_with("command version failed: "))
          << e->value.dump();
    }
  }
}

TEST_F(ExactlyOnce, OnTheSinkOfTheMessageTransport) {
  for (const Behaviour& b : behaviours()) {
    SCOPED_TRACE(b.name);
    // The runtime is shared by all rows, so scripts of the previous one must go before counting.
    rt_.host.scripts.clear();
    // This sink answers by evaluating a script in "main", a label the fake host knows; 7 is the
    // success callback and 8 the error one.
    dispatch(b, std::make_shared<MessageReplySink>(rt_.runtime, "main", "plugin:app|version", 7, 8,
                                                   false));
    const auto scripts = rt_.host.script_texts();
    ASSERT_EQ(scripts.size(), 1u);
    // The comma belongs to the pattern, so 7 cannot match a longer number such as 70.
    const std::string id = b.expect_error ? "runCallback(8, " : "runCallback(7, ";
    EXPECT_NE(scripts[0].find(id), std::string::npos) << scripts[0];
  }
}

}  // namespace
}  // namespace bridge
