#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui.h"
#include "platform/task_pool.h"

namespace platform {
namespace {

// A guard against a hang, not a timing assertion.
constexpr auto kDeadlock = std::chrono::seconds(60);

TEST(TaskPool, DefaultPoolHasAtLeastTwoWorkers) { EXPECT_GE(TaskPool().size(), 2u); }

TEST(TaskPool, WorkersRunTasksAtTheSameTime) {
  TaskPool pool(2);
  // Each task waits for the other: one worker alone could never finish both.
  std::latch both(2);
  std::promise<void> first_done, second_done;
  pool.spawn([&] {
    both.arrive_and_wait();
    first_done.set_value();
  });
  pool.spawn([&] {
    both.arrive_and_wait();
    second_done.set_value();
  });
  EXPECT_EQ(first_done.get_future().wait_for(kDeadlock), std::future_status::ready);
  EXPECT_EQ(second_done.get_future().wait_for(kDeadlock), std::future_status::ready);
}

TEST(TaskPool, AThrowingTaskDoesNotStopTheWorker) {
  TaskPool pool(1);
  std::promise<int> after;
  pool.spawn([] { throw std::runtime_error("task failure"); });
  pool.spawn([&] { after.set_value(7); });
  auto future = after.get_future();
  ASSERT_EQ(future.wait_for(kDeadlock), std::future_status::ready);
  EXPECT_EQ(future.get(), 7);
}

// Tasks from several threads at once, more than there are workers, some queued while every
// worker is busy and some that wake an idle one: each runs exactly once.
TEST(TaskPool, EveryTaskRunsOnceWhateverTheWorkersAreDoing) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::atomic<int>> runs(kThreads * kEach);
  std::latch all(kThreads * kEach);
  {
    TaskPool pool(3);
    std::vector<std::thread> spawners;
    for (int t = 0; t < kThreads; ++t) {
      spawners.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          pool.spawn([&, n = t * kEach + i] {
            runs[n].fetch_add(1);
            all.count_down();
          });
          if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
    }
    for (auto& spawner : spawners) spawner.join();
    all.wait();
  }
  for (auto& count : runs) ASSERT_EQ(count.load(), 1);
}

// Ending the pool runs what is still queued, then stops every worker, idle or not.
TEST(TaskPool, EndingThePoolRunsWhatIsQueued) {
  std::atomic<int> ran = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    TaskPool pool(2);
    pool.spawn([&, released] {
      released.wait();
      ++ran;
    });
    for (int i = 0; i < 10; ++i) pool.spawn([&] { ++ran; });
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 11);
}

TEST(Gui, PostRunsInOrderAndCallReturnsFromWorkers) {
  Gui gui;  // this thread runs the loop below
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> order;
  std::mutex order_mutex;
  std::atomic<int> called{0};
  std::atomic<bool> worker_saw_gui{true};

  std::thread worker([&] {
    worker_saw_gui = gui.on_gui_thread();
    for (int i = 0; i < 100; ++i) {
      gui.post([&, i] {
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      });
    }
    // call() waits for the GUI thread and hands back its result, or its exception.
    called = gui.call([&gui] { return gui.on_gui_thread() ? 42 : -1; });
    EXPECT_THROW(gui.call([]() -> int { throw std::runtime_error("on the GUI thread"); }),
                 std::runtime_error);
    gui.post([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);

  EXPECT_FALSE(worker_saw_gui.load());
  EXPECT_EQ(called.load(), 42);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  // On the GUI thread itself, call() runs at once.
  EXPECT_EQ(gui.call([] { return 5; }), 5);
}

// A task may run a nested main loop until a task posted after it has run; the queue then
// goes idle, and a later post still runs.
TEST(Gui, NestedLoopInATaskRunsLaterTasks) {
  Gui gui;
  std::vector<std::string> order;
  bool outer_done = false;
  gui.post([&] {
    order.push_back("outer");
    bool inner_ran = false;
    std::thread poster([&] {
      gui.post([&] {
        order.push_back("inner");
        inner_ran = true;
      });
    });
    poster.join();
    while (!inner_ran) g_main_context_iteration(nullptr, TRUE);
    order.push_back("outer end");
    outer_done = true;
  });
  while (!outer_done) g_main_context_iteration(nullptr, TRUE);
  bool last = false;
  gui.post([&] { last = true; });
  while (!last) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "outer end"}));
  // Nothing of the Gui's stays on the main context once its queue is empty.
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

// Tasks still queued when the Gui goes are dropped with it, never run on a Gui that is gone.
TEST(Gui, QueuedTasksGoWithTheGui) {
  bool ran = false;
  {
    Gui gui;
    gui.post([&] { ran = true; });
  }
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

// A holding thread's task waits for that thread's next post (and goes before it) or its
// release; another thread's posts do not carry it; a thread that does not hold posts at once.
TEST(Gui, HeldTasksGoWithTheThreadsNextPost) {
  Gui gui;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::atomic<int> ran{0};
  std::vector<int> seen;  // the value of `ran` each check saw, in order

  std::thread worker([&] {
    Gui::hold_hand_offs();
    gui.post_with_next([&] { ran += 1; });
    // Another thread's call does not carry it.
    std::thread([&] { seen.push_back(gui.call([&] { return ran.load(); })); }).join();
    // This thread's next post does, ahead of itself.
    seen.push_back(gui.call([&] { return ran.load(); }));
    gui.post_with_next([&] { ran += 10; });
    Gui::release_held();
    std::thread([&] {
      seen.push_back(gui.call([&] { return ran.load(); }));
      // Not holding: at once.
      gui.post_with_next([&] { ran += 100; });
      seen.push_back(gui.call([&] { return ran.load(); }));
    }).join();
    gui.post([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 11, 111}));
}

// A pool task's held hand-offs are posted when the task ends, even with nothing after them.
TEST(Gui, APoolTaskReleasesWhatItHeld) {
  Gui gui;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  TaskPool pool(1);
  pool.spawn([&] { gui.post_with_next([loop] { g_main_loop_quit(loop); }); });
  g_main_loop_run(loop);  // returns only once the held task ran
  g_main_loop_unref(loop);
  SUCCEED();
}

}  // namespace
}  // namespace platform
