/*
 * Checks that a Record survives its text form, that job counts are range-checked, and that
 * runOrdered delivers in order with one process or several. The main test sends eight items
 * through different job counts and stopping points. Its callbacks share the list got in the
 * calling process; with more than one job, work runs in a child and can report only through its
 * record.
 */
#include "cmdline/jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

TEST(Record, TextRoundTripsEveryByteButKeepsOneFieldPerLine) {
  cmdline::Record r;
  r.add("name", "a b.tif").add("line", " - a.tif\t\tWATERMARK DETECTED\r\n").add("line", "back\\slash\\n")
      .add("empty", "").add("count", 42).add("eq", "a=b");
  const std::string text = r.text();
  // Six fields give six line ends, which shows that the line break inside a value was escaped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  const auto back = cmdline::Record::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fields(), r.fields());
  EXPECT_EQ(back->get("count"), "42");
  EXPECT_EQ(back->all("line").size(), 2u);
  EXPECT_EQ(back->get("missing", "x"), "x");
  // In turn: no '=', a backslash with nothing after it, and an escape that parse() does not know.
  for (const char* bad : {"no equals sign\n", "k=trailing\\", "k=\\t\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cmdline::Record::parse(bad));
  }
}

TEST(Jobs, ParsesOnlyWholeCounts) {
  EXPECT_EQ(cmdline::parseJobs("4"), 4u);
  EXPECT_EQ(cmdline::parseJobs("1"), 1u);
  for (const char* bad : {"0", "-1", "x", "", "2.5", "1025"}) EXPECT_FALSE(cmdline::parseJobs(bad)) << bad;
  EXPECT_GE(cmdline::defaultJobs(), 1u);
}

// Later items finish first; whatever the number of workers, delivery is in
// order, a stop leaves a delivered prefix, a dependency sees its predecessor
// delivered, a worker gets the brief made when its item was handed out, and
// a worker that dies becomes its item's "lost" record and is replaced.
TEST(Jobs, DeliversInOrderWhateverFinishesFirst) {
  struct Case {
    unsigned jobs;
    size_t stopAt;  // mayStart refuses this item
    // Stopping at 99 is never reached, so all 8 items arrive; stopping at 5 leaves items 0 to 4.
    size_t expected;
  } cases[] = {{1, 99, 8}, {3, 99, 8}, {8, 99, 8}, {1, 5, 5}, {3, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jobs " << c.jobs << " stop at " << c.stopAt);
    std::vector<std::string> got;
    size_t deliveredBeforeSix = 0;
    cmdline::OrderedJobs run;
    run.count = 8;
    run.jobs = c.jobs;
    run.mayStart = [&](size_t i) { return i != c.stopAt; };
    run.waitFor = [&](size_t i) {
      // Each query overwrites the count, so the last one, which let item 6 start, is what remains.
      if (i == 6) deliveredBeforeSix = got.size();
      return i == 6 ? size_t{2} : cmdline::kNoWait;
    };
    run.brief = [&](size_t i) { return "delivered " + std::to_string(got.size()) + " before " + std::to_string(i); };
    run.work = [&](size_t i, const std::string& brief) {
      // Item 0 sleeps 24 ms and item 7 only 3 ms, so later items tend to finish first.
      if (c.jobs > 1) usleep(static_cast<useconds_t>((8 - i) * 3000));
      // With one job, work runs in the test process itself, which an abort would end.
      if (i == 3 && c.jobs > 1) std::abort();
      return cmdline::Record().add("item", static_cast<long long>(i)).add("pid", getpid()).add("brief", brief);
    };
    run.lost = [](size_t i, const std::string& why) {
      return cmdline::Record().add("item", static_cast<long long>(i)).add("lost", why);
    };
    run.deliver = [&](size_t i, const cmdline::Record& r) {
      EXPECT_EQ(r.get("item"), std::to_string(i));
      // The lost record for item 3 carries no brief.
      if (i != 3 || c.jobs == 1) {
        EXPECT_NE(r.get("brief").find(" before " + std::to_string(i)), std::string::npos);
      }
      got.push_back(r.get("item"));
      if (c.jobs > 1) {
        EXPECT_NE(r.get("pid"), std::to_string(getpid()));
        if (i == 3) {
          EXPECT_EQ(r.get("lost"), "worker ended by signal " + std::to_string(SIGABRT));
        }
      } else {
        EXPECT_EQ(r.get("pid"), std::to_string(getpid()));
      }
    };
    EXPECT_EQ(cmdline::runOrdered(run), c.expected);
    EXPECT_EQ(got.size(), c.expected);
    if (c.expected > 6 && c.jobs > 1) {
      // Item 6 waits for item 2, and by then items 0, 1 and 2 have been delivered.
      EXPECT_GE(deliveredBeforeSix, 3u);
    }
  }
}

}  // namespace
