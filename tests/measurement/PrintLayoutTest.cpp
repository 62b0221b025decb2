#include <gtest/gtest.h>

#include "measurement/PrintLayout.h"

TEST(PrintLayout, FitsTheSnapshotToThePage)
{
    struct Case {
        int pageW, pageH, bitmapW, bitmapH;
        PrintRect expected;
    };
    const Case cases[] = {
        {4800, 6000, 500, 250, {10, 10, 4780, 2380}},   // the width limits
        {4800, 1000, 500, 250, {1410, 10, 1980, 980}},  // the height limits: centred across
        {1000, 500, 500, 250, {10, 10, 980, 480}},      // equal scales take the width branch
        {4801, 1000, 500, 250, {1410, 10, 1980, 980}},  // half a unit to the left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputePrintRect(c.pageW, c.pageH, c.bitmapW, c.bitmapH), c.expected)
            << c.pageW << "x" << c.pageH;
    }
}

TEST(PrintLayout, DegenerateSizesGiveAnEmptyRectangle)
{
    for (const auto& [pageW, pageH, bitmapW, bitmapH] :
         {std::array{4800, 6000, 0, 250}, std::array{4800, 6000, 500, -1},
          std::array{0, 6000, 500, 250}, std::array{4800, 0, 500, 250}}) {
        const PrintRect rect = ComputePrintRect(pageW, pageH, bitmapW, bitmapH);
        EXPECT_EQ(rect.w, 0);
        EXPECT_EQ(rect.h, 0);
    }
    // A page smaller than its margins.
    const PrintRect tiny = ComputePrintRect(15, 15, 500, 250);
    EXPECT_EQ(tiny.w, 0);
    EXPECT_EQ(tiny.h, 0);
}
