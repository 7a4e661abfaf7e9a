/*
 * Exercises the resource table with probes that write to a shared log when they are closed and
 * when they are destroyed. The log therefore shows whether the table ran an entry's close action
 * or merely let go of it, and in which order. Ids come from a scripted number source in all tests
 * but one, which makes them predictable and lets a test force collisions or a dry source. The last
 * two tests use several tables together, for the search order of a close and for the order of
 * emptying at exit.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/resource_table.h"
#include "fake_resource_port.h"

namespace {

using commands::ResourceKind;
using commands::ResourcePtr;
using commands::ResourceTable;
using commands::ResourceTablePtr;

// Records its close action and its destruction under its name.
class Probe final : public commands::Resource {
 public:
  // The log is held by reference and written to by the destructor, so it must outlive every probe.
  // The tests declare it before their tables, and locals are destroyed in reverse order.
  Probe(std::string name, std::vector<std::string>& log, ResourceKind kind = ResourceKind::image)
      : name_(std::move(name)), log_(log), kind_(kind) {}
  // This entry appears when the last shared owner lets go, which can be later than the close.
  ~Probe() override { log_.push_back("drop " + name_); }
  ResourceKind kind() const noexcept override { return kind_; }
  void close() override { log_.push_back("close " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  ResourceKind kind_;
};

// Hands out the given numbers in turn, then nothing.
commands::RandomSource numbers(std::deque<std::uint32_t> values) {
  // The closure owns the queue and is mutable because each call removes a number. Once empty it
  // keeps answering nullopt, which stands for a failed source.
  return [values = std::move(values)]() mutable -> std::optional<std::uint32_t> {
    if (values.empty()) return std::nullopt;
    const std::uint32_t v = values.front();
    values.pop_front();
    return v;
  };
}

TEST(ResourceTable, IdsComeFromTheRandomSourceAndATakenOneIsDrawnAgain) {
  std::vector<std::string> log;
  // "a" takes 7; "b" draws 7 twice, finds it taken both times, and gets 9. That uses up all four
  // numbers, so the third add has nothing to draw.
  ResourceTable table(numbers({7, 7, 7, 9}));
  EXPECT_EQ(table.add(std::make_shared<Probe>("a", log)), 7u);
  EXPECT_EQ(table.add(std::make_shared<Probe>("b", log)), 9u);
  // The source has run dry: the add fails and the table is unchanged.
  EXPECT_EQ(table.add(std::make_shared<Probe>("c", log)),
            std::unexpected(std::string("failed to get random bytes")));
  EXPECT_EQ(table.size(), 2u);
  // The rejected probe had no other owner, so it is destroyed without being closed, while "a" and
  // "b" are still held by the table and have logged nothing.
  EXPECT_EQ(log, std::vector<std::string>{"drop c"});
}

TEST(ResourceTable, SystemIdsAreDistinct) {
  std::vector<std::string> log;
  ResourceTable table;
  std::set<commands::ResourceId> ids;
  for (int i = 0; i < 200; ++i) {
    auto id = table.add(std::make_shared<Probe>("x", log));
    ASSERT_TRUE(id.has_value());
    ids.insert(*id);
  }
  // The set drops duplicates, so 200 entries mean that no id was given twice while all the
  // resources were still in the table.
  EXPECT_EQ(ids.size(), 200u);
}

TEST(ResourceTable, LookupChecksTheKind) {
  std::vector<std::string> log;
  ResourceTable table(numbers({41, 42}));
  ASSERT_TRUE(table.add(std::make_shared<Probe>("image", log, ResourceKind::image)));
  ASSERT_TRUE(table.add(std::make_shared<Probe>("check", log, ResourceKind::check)));
  EXPECT_TRUE(table.get(41, ResourceKind::image).has_value());
  EXPECT_TRUE(table.get(42, ResourceKind::check).has_value());
  // The first two ids exist under another kind and the third was never given out. All three get
  // the same message, so a caller cannot tell a wrong kind from a missing id.
  const std::vector<std::pair<commands::ResourceId, ResourceKind>> misses = {
      {41, ResourceKind::menu}, {42, ResourceKind::menu_item}, {43, ResourceKind::image}};
  for (const auto& [id, kind] : misses) {
    EXPECT_EQ(table.get(id, kind).error(),
              "The resource id " + std::to_string(id) + " is invalid.");
  }
}

TEST(ResourceTable, CloseRunsTheCloseActionOnceAndASecondCloseFails) {
  std::vector<std::string> log;
  ResourceTable table(numbers({5}));
  ASSERT_TRUE(table.add(std::make_shared<Probe>("a", log)));
  // A reader that got the object keeps it past the close.
  ResourcePtr held = *table.get(5, ResourceKind::image);
  EXPECT_TRUE(table.close(5).has_value());
  // There is no "drop a" yet, because `held` still shares ownership after the table has removed
  // its entry.
  EXPECT_EQ(log, std::vector<std::string>{"close a"});
  EXPECT_EQ(table.close(5).error(), "The resource id 5 is invalid.");
  EXPECT_EQ(table.get(5, ResourceKind::image).error(), "The resource id 5 is invalid.");
  held.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"close a", "drop a"}));
}

TEST(ResourceTable, ALockHoldsTheTableForSeveralChanges) {
  std::vector<std::string> log;
  ResourceTable table(numbers({1, 2}));
  {
    // The block ends the lock's life before the table is used directly again below.
    ResourceTable::Lock lock = table.lock();
    auto first = lock.add(std::make_shared<Probe>("a", log));
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(lock.get(*first, ResourceKind::image).has_value());
    EXPECT_TRUE(lock.add(std::make_shared<Probe>("b", log)).has_value());
  }
  EXPECT_EQ(table.size(), 2u);
}

TEST(ResourceTable, CloseSearchesTheWebViewThenTheWindowThenTheApplication) {
  std::vector<std::string> log;
  commands::testing::FakeResourcePort scope;
  scope.web_views["main"] = std::make_shared<ResourceTable>(numbers({1}));
  scope.windows["main"] = std::make_shared<ResourceTable>(numbers({1, 2}));
  scope.app = std::make_shared<ResourceTable>(numbers({1, 2, 3}));
  // The tables number their entries independently, so id 1 exists in three of them and id 2 in
  // two.
  ASSERT_TRUE(scope.web_views["main"]->add(std::make_shared<Probe>("view 1", log)));
  ASSERT_TRUE(scope.windows["main"]->add(std::make_shared<Probe>("window 1", log)));
  ASSERT_TRUE(scope.windows["main"]->add(std::make_shared<Probe>("window 2", log)));
  ASSERT_TRUE(scope.app->add(std::make_shared<Probe>("app 1", log)));
  ASSERT_TRUE(scope.app->add(std::make_shared<Probe>("app 2", log)));
  ASSERT_TRUE(scope.app->add(std::make_shared<Probe>("app 3", log)));

  // A repeated id falls through to the next table once its nearer entry is gone: the three closes
  // of 1 reach the view, the window and the application in turn, and the two closes of 2 reach the
  // window and then the application.
  for (commands::ResourceId id : {1u, 1u, 1u, 2u, 2u, 3u}) {
    EXPECT_TRUE(commands::close_resource(scope, "main", "main", id).has_value()) << id;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"close view 1", "drop view 1", "close window 1",
                                           "drop window 1", "close app 1", "drop app 1",
                                           "close window 2", "drop window 2", "close app 2",
                                           "drop app 2", "close app 3", "drop app 3"}));
  EXPECT_EQ(commands::close_resource(scope, "main", "main", 3).error(),
            "The resource id 3 is invalid.");
  // A call whose web view and window have gone reaches the application's table only.
  scope.make_on_use = false;
  EXPECT_EQ(commands::close_resource(scope, "gone", "gone", 4).error(),
            "The resource id 4 is invalid.");
}

TEST(ResourceTable, TablesAreEmptiedAtExitApplicationThenWindowsThenWebViews) {
  std::vector<std::string> log;
  auto make = [&log](const std::string& name) {
    auto table = std::make_shared<ResourceTable>(numbers({1}));
    EXPECT_TRUE(table->add(std::make_shared<Probe>(name, log)));
    return table;
  };
  ResourceTablePtr app = make("app");
  // The null entry stands between two real tables to show that it is skipped and that the tables
  // after it are still emptied.
  const std::vector<ResourceTablePtr> windows = {make("window 1"), nullptr, make("window 2")};
  const std::vector<ResourceTablePtr> web_views = {make("view 1"), make("view 2")};
  commands::empty_resource_tables(*app, windows, web_views);
  // Emptying lets go of the entries; it is not a page's close.
  EXPECT_EQ(log, (std::vector<std::string>{"drop app", "drop window 1", "drop window 2",
                                           "drop view 1", "drop view 2"}));
  EXPECT_EQ(app->size() + windows[0]->size() + web_views[1]->size(), 0u);
}

}  // namespace
