// The rows between a logging run's schedule and its writer: order kept with the requests to
// reopen between them, the text limit to the byte, and what is left after closing.
#include <gtest/gtest.h>

#include "session/LogRowQueue.h"

namespace {

LogRowQueue::Row RowOf(std::string text)
{
    LogRowQueue::Row row;
    row.text = std::move(text);
    return row;
}

// What Take gives: the row's text, "reopen", or "none".
std::string Taken(LogRowQueue& queue)
{
    const std::optional<LogRowQueue::Entry> entry = queue.Take();
    if (!entry) return "none";
    return entry->reopen ? "reopen" : entry->row.text;
}

}  // namespace

TEST(LogRowQueue, KeepsOrderUpToItsLimitAndGivesWhatIsLeftAfterClosing)
{
    LogRowQueue queue(10);
    EXPECT_TRUE(queue.PushRow(RowOf("abcd")));
    queue.PushReopen();
    EXPECT_TRUE(queue.PushRow(RowOf("efghij")));  // exactly at the limit
    EXPECT_FALSE(queue.PushRow(RowOf("k")));
    EXPECT_EQ(Taken(queue), "abcd");
    EXPECT_EQ(Taken(queue), "reopen");
    EXPECT_TRUE(queue.PushRow(RowOf("klmn")));  // room again once rows are taken
    EXPECT_FALSE(queue.PushRow(RowOf(std::string(11, 'x'))));

    queue.Close();
    EXPECT_FALSE(queue.PushRow(RowOf("o")));
    EXPECT_EQ(Taken(queue), "efghij");
    EXPECT_EQ(Taken(queue), "klmn");
    EXPECT_EQ(Taken(queue), "none");
}
