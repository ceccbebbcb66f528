// Parts of a count run on several threads: each index once, exceptions back on the caller's
// thread; values handed from a background task arrive in order.
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

class WorkersTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a count set by one test does not carry over to the next.
  void TearDown() override { pc::SetWorkerCount(0); }
};

TEST_F(WorkersTest, EveryIndexIsWorkedOnceWhateverTheSplit) {
  const struct {
    size_t count, workers, min_part;
  } cases[] = {{0, 4, 1},      {1, 4, 1},    {7, 4, 1}, {1000, 4, 1},
               {1000, 8, 300}, {1000, 1, 1}, {5, 8, 1}, {100000, 3, 256}};
  for (const auto& c : cases) {
    pc::SetWorkerCount(c.workers);
    // Atomic, so that parts which wrongly overlap show up as a count of 2 and not as a data race.
    std::vector<std::atomic<int>> seen(c.count);
    std::atomic<size_t> parts{0};
    pc::ForEachPart(
        c.count,
        [&](size_t begin, size_t end) {
          // An empty part is an error, so a count of 0 must not call the function at all.
          ASSERT_LT(begin, end);
          // A part may be shorter than `min_part` only when the count cannot fill two such parts.
          // With 1000 and 300 it can (600), so there each part needs at least 300 indexes, which
          // allows three parts at most despite eight workers.
          EXPECT_TRUE(end - begin >= c.min_part || c.count < 2 * c.min_part);
          ++parts;
          for (size_t i = begin; i < end; ++i) ++seen[i];
        },
        c.min_part);
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[i], 1) << c.count << " index " << i;
    EXPECT_LE(parts, c.workers) << c.count;
  }
}

TEST_F(WorkersTest, AnExceptionOfAPartIsThrownToTheCaller) {
  pc::SetWorkerCount(4);
  std::atomic<int> ended{0};
  EXPECT_THROW(pc::ForEachPart(400,
                               [&](size_t begin, size_t) {
                                 // Counted before the throw, so the failing parts are included.
                                 // Three of the four begin above 0 and throw, yet the caller gets
                                 // a single exception.
                                 ++ended;
                                 if (begin > 0) throw std::runtime_error("part failed");
                               }),
               std::runtime_error);
  EXPECT_EQ(ended, 4);  // the other parts ran to their end
}

TEST_F(WorkersTest, HandedOnValuesArriveInOrderAndFailuresComeBack) {
  for (const size_t workers : {1, 4}) {
    pc::SetWorkerCount(workers);
    pc::Handoff<std::vector<int>> values;
    // Declared after `values`, and so destroyed before it: the task's function uses the handoff by
    // reference.
    pc::BackgroundTask task([&] {
      for (int i = 0; i < 1000; ++i) values.Push({i, i * 2});
      values.Close();
    });
    std::vector<int> got;
    int expected = 0;
    // Pop gives false once the handoff is closed and drained.
    while (values.Pop(got)) {
      ASSERT_EQ(got, (std::vector<int>{expected, expected * 2}));
      ++expected;
    }
    // Without this total, a loop that ended early would pass the order check.
    EXPECT_EQ(expected, 1000);
    task.Wait();

    pc::BackgroundTask failing([] { throw std::runtime_error("background failed"); });
    EXPECT_THROW(failing.Wait(), std::runtime_error) << workers;
    EXPECT_NO_THROW(failing.Wait());  // thrown once
  }
}

}  // namespace
