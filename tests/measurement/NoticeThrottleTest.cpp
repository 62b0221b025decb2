// Repeated notices of one kind: at most one line per interval, with the number held back, and
// the latest held-back one told when the interval has passed.
#include <gtest/gtest.h>

#include "measurement/NoticeThrottle.h"

using namespace std::chrono_literals;

TEST(NoticeThrottle, OneLineOfAKindPerInterval)
{
    // At each step a notice is offered (kind and text) or the due ones are taken (no kind).
    struct Step {
        std::chrono::milliseconds at;
        std::string kind;
        std::string text;
        std::vector<std::string> printed;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first of a kind at once, the next after the interval",
         {{0s, "evicted", "a", {"a"}}, {10s, "evicted", "b", {"b"}}, {25s, "evicted", "c", {"c"}}}},
        {"sooner ones held back, then told with the newest and the count",
         {{0s, "evicted", "a", {"a"}},
          {1s, "evicted", "b", {}},
          {2s, "evicted", "c", {}},
          {3s, "evicted", "d", {}},
          {9s, "", "", {}},
          {10s, "", "", {"d (2 more like this held back)"}},
          {11s, "evicted", "e", {}},
          {20s, "evicted", "f", {"f (1 more like this held back)"}}}},
        {"one held back alone is told as it was",
         {{0s, "evicted", "a", {"a"}}, {4s, "evicted", "b", {}}, {12s, "", "", {"b"}}, {13s, "", "", {}}}},
        {"kinds apart",
         {{0s, "stopped", "s1", {"s1"}},
          {1s, "resumed", "r1", {"r1"}},
          {2s, "stopped", "s2", {}},
          {3s, "resumed", "r2", {}},
          {4s, "stopped", "s3", {}},
          // Due together: in the order they came, so the last line tells how things stand.
          {15s, "", "", {"r2", "s3 (1 more like this held back)"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeThrottle throttle(10s);
        const NoticeThrottle::Clock::time_point start{};
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.count());
            std::vector<std::string> printed;
            if (step.kind.empty()) {
                printed = throttle.TakeDue(start + step.at);
            } else if (const std::optional<std::string> line =
                           throttle.Offer(step.kind, step.text, start + step.at)) {
                printed.push_back(*line);
            }
            EXPECT_EQ(printed, step.printed);
        }
    }
}
