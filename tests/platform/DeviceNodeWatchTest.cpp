// The watch that spares the serial port listing: a change is told once, nothing is told while
// nothing changes, and a full look comes at least as often as asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/DeviceNodeWatch.h"

using namespace std::chrono_literals;

namespace {

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zantrel-nodes-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

TEST(DeviceNodeWatch, TellsEachChangeOfTheFolderOnce)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    zantrel::DeviceNodeWatch watch(folder.Path(), 1h);
    ASSERT_TRUE(watch.IsWatching());
    const auto now = zantrel::DeviceNodeWatch::Clock::now();

    EXPECT_TRUE(watch.TakeChanged(now));  // nothing listed yet
    EXPECT_FALSE(watch.TakeChanged(now));

    const std::filesystem::path node = std::filesystem::path(folder.Path()) / "ttyUSB0";
    std::ofstream(node).put('x');
    EXPECT_TRUE(watch.TakeChanged(now));
    EXPECT_FALSE(watch.TakeChanged(now));  // writing into a node is no change of the folder

    std::ofstream(node).put('y');
    EXPECT_FALSE(watch.TakeChanged(now));

    std::filesystem::rename(node, std::filesystem::path(folder.Path()) / "ttyUSB1");
    EXPECT_TRUE(watch.TakeChanged(now));
    std::filesystem::remove(std::filesystem::path(folder.Path()) / "ttyUSB1");
    EXPECT_TRUE(watch.TakeChanged(now));
    EXPECT_FALSE(watch.TakeChanged(now));
}

TEST(DeviceNodeWatch, LooksAgainAfterTheLongestQuietAndAlwaysWithoutNotices)
{
    TemporaryFolder folder;
    zantrel::DeviceNodeWatch watch(folder.Path(), 30s);
    const auto start = zantrel::DeviceNodeWatch::Clock::now();
    EXPECT_TRUE(watch.TakeChanged(start));
    EXPECT_FALSE(watch.TakeChanged(start + 29s));
    EXPECT_TRUE(watch.TakeChanged(start + 30s));
    EXPECT_FALSE(watch.TakeChanged(start + 31s));

    // A folder that cannot be watched: every question is a change.
    zantrel::DeviceNodeWatch blind(folder.Path() + "/missing", 30s);
    EXPECT_FALSE(blind.IsWatching());
    EXPECT_TRUE(blind.TakeChanged(start));
    EXPECT_TRUE(blind.TakeChanged(start));
}
