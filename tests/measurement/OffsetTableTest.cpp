// Offset tables: interpolation between points and the ends that hold, the checks of a table,
// and table files refused whole with the line and the reason.
#include <gtest/gtest.h>

#include "measurement/OffsetTable.h"

// Between two points the offset follows the straight line: 910 lies a tenth of the way from 900 to
// 1000, so 2 + 0.1 × (4 - 2) = 2.2. Below the first and above the last point the end value holds,
// with no extrapolation.
TEST(OffsetTable, InterpolatesLinearlyAndHoldsItsEnds)
{
    const OffsetTable table = {{800.0, 1.0}, {900.0, 2.0}, {1000.0, 4.0}};
    struct Case {
        double frequency;
        double offset;
    };
    for (const Case c : {Case{100.0, 1.0}, Case{800.0, 1.0}, Case{850.0, 1.5}, Case{900.0, 2.0},
                         Case{910.0, 2.2}, Case{1000.0, 4.0}, Case{2700.0, 4.0}}) {
        EXPECT_NEAR(OffsetAt(table, c.frequency), c.offset, 1e-12) << c.frequency;
    }
    // A single point holds for every frequency, and an empty table adds nothing.
    EXPECT_DOUBLE_EQ(OffsetAt({{915.0, -3.5}}, 100.0), -3.5);
    EXPECT_DOUBLE_EQ(OffsetAt({}, 915.0), 0.0);
}

TEST(OffsetTable, TablesThatCannotBeTaken)
{
    // These 81 equal points also break the rule that frequencies increase, so the expected message
    // shows that the count is checked first.
    const OffsetTable tooMany(81, OffsetPoint{});
    OffsetTable eighty;
    for (int i = 0; i < 80; ++i) eighty.push_back({100.0 + i, 0.5});
    struct Case {
        OffsetTable table;
        const char* problem;  // null: taken
    };
    // Frequencies must rise strictly, so a repeated one is refused, and 0 MHz is not allowed. The
    // offset limits themselves are: -100 is taken.
    const Case cases[] = {
        {{}, "a table needs at least 1 point"},
        {tooMany, "a table holds at most 80 points"},
        {eighty, nullptr},
        {{{900.0, 1.0}, {900.0, 2.0}}, "frequencies must increase"},
        {{{900.0, 1.0}, {800.0, 2.0}}, "frequencies must increase"},
        {{{0.0, 1.0}}, "frequencies must be above 0 MHz"},
        {{{900.0, 100.5}}, "offsets must lie within -100 to 100 dB"},
        {{{900.0, -100.0}}, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> problem = OffsetTableProblem(c.table);
        // The text after an expectation is evaluated only when it fails, so *problem is read only
        // when there is one.
        if (c.problem)
            EXPECT_EQ(problem, std::string(c.problem)) << c.table.size();
        else
            EXPECT_FALSE(problem.has_value()) << *problem;
    }
}

TEST(OffsetTable, FilesAreTakenOrRefusedWhole)
{
    struct Case {
        const char* text;
        const char* problem;  // empty: taken
        OffsetTable table;
    };
    const Case cases[] = {
        {"# coupler 20 dB\r\nfrequency_mhz,offset_db\r\n800,20.1\r\n\r\n# mid band\r\n900, 20.4\r\n",
         "", {{800.0, 20.1}, {900.0, 20.4}}},
        {"frequency_mhz,offset_db\n915,-3", "", {{915.0, -3.0}}},
        {"frequency_mhz,offset_db\n800,1\n900,2\n850,3\n", "line 4: frequencies must increase", {}},
        {"freq,off\n800,1\n", "line 1: the header must be frequency_mhz,offset_db", {}},
        {"", "line 1: the header must be frequency_mhz,offset_db", {}},
        {"frequency_mhz,offset_db\n# nothing\n", "line 2: a table needs at least 1 point", {}},
        {"frequency_mhz,offset_db\n800,1,2\n", "line 2: a point is a frequency and an offset", {}},
        {"frequency_mhz,offset_db\n800\n", "line 2: a point is a frequency and an offset", {}},
        {"frequency_mhz,offset_db\n800,one\n", "line 2: not a number", {}},
        {"frequency_mhz,offset_db\n800,1e999\n", "line 2: not a number", {}},
        {"frequency_mhz,offset_db\n800,1.5dB\n", "line 2: not a number", {}},
        {"frequency_mhz,offset_db\n800,150\n", "line 2: offsets must lie within -100 to 100 dB",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const OffsetTableFile file = ParseOffsetTableFile(c.text);
        EXPECT_EQ(file.problem, c.problem);
        EXPECT_EQ(file.table, c.table);
    }
    std::string eightyOne = "frequency_mhz,offset_db\n";
    for (int i = 0; i < 81; ++i) eightyOne += std::to_string(100 + i) + ",1\n";
    EXPECT_EQ(ParseOffsetTableFile(eightyOne).problem, "line 82: a table holds at most 80 points");
}
