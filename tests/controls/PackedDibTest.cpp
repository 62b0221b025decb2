/*
 * Checks, byte by byte, the device-independent bitmap blocks that MakePackedDib builds from a
 * QImage and the BMP file images that MakeBmpFileImage makes by putting 14 bytes in front of them.
 * The expected numbers are written out by hand, so the tests do not lean on the code they check.
 * Small images keep each offset easy to work out: a 40-byte header, then the colour table, then
 * the rows.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <vector>

#include "controls/PackedDib.h"

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The top byte is widened before its shift because a promoted int would overflow into the sign
    // bit for values of 128 and up.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

std::uint16_t Le16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

TEST(PackedDib, ColourTableEntriesByDepth)
{
    // Pairs of bit depth and expected entry count. A depth of 32 still has one entry, which moves
    // its rows by 4 bytes, and 0 and 40 fix the answers for depths no image here has.
    const std::pair<int, int> cases[] = {{1, 2},  {4, 16}, {8, 256}, {16, 0},
                                         {24, 0}, {32, 1}, {0, 1},   {40, 256}};
    for (const auto& [bits, entries] : cases) EXPECT_EQ(ColorTableEntries(bits), entries) << bits;
}

struct LayoutCase {
    QImage::Format format;
    std::uint16_t bits;
    // Rows are padded to a multiple of 4 bytes: three 24-bit pixels take 9 bytes and so 12, three
    // 8-bit pixels take 4.
    std::uint32_t rowBytes;  // for a 3-pixel row
    // 14 + 40 + 4 bytes per table entry, so 8 bits gives 54 + 256 * 4 = 1078 and 32 bits gives 58.
    std::uint32_t pixelsAt;  // offset of the rows in the file image
};

TEST(PackedDib, HeaderSizesAndOffsetsPerDepth)
{
    const LayoutCase cases[] = {
        {QImage::Format_RGB888, 24, 12, 54},
        {QImage::Format_Indexed8, 8, 4, 1078},
        {QImage::Format_RGB32, 32, 12, 58},
        {QImage::Format_ARGB32, 32, 12, 58},
    };
    for (const LayoutCase& c : cases) {
        QImage image(3, 2, c.format);
        // One colour is enough here: the expected size still counts all 256 entries.
        if (c.format == QImage::Format_Indexed8) image.setColorTable({qRgb(0, 0, 0)});
        image.fill(0);
        const std::vector<std::uint8_t> block = MakePackedDib(image, kUncompressed, nullptr);
        // Fatal on a mismatch, since the reads below index into the block without a bounds check.
        ASSERT_EQ(block.size(), c.pixelsAt - 14 + 2 * c.rowBytes) << c.bits;
        EXPECT_EQ(Le32(block, 0), 40u);
        EXPECT_EQ(Le32(block, 4), 3u);
        EXPECT_EQ(Le32(block, 8), 2u);  // positive height: bottom-up rows
        EXPECT_EQ(Le16(block, 12), 1u);
        EXPECT_EQ(Le16(block, 14), c.bits);
        EXPECT_EQ(Le32(block, 16), 0u);
        EXPECT_EQ(Le32(block, 20), 2 * c.rowBytes);
        for (std::size_t at = 24; at < 40; ++at) EXPECT_EQ(block[at], 0) << at;

        const std::vector<std::uint8_t> file = MakeBmpFileImage(block);
        ASSERT_EQ(file.size(), block.size() + 14);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(Le32(file, 6), 0u);
        EXPECT_EQ(Le32(file, 10), c.pixelsAt) << c.bits;
        EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + 14));
    }
}

TEST(PackedDib, RowsAreBottomUpBgrAndPadded)
{
    QImage image(1, 2, QImage::Format_RGB888);
    image.setPixel(0, 0, qRgb(1, 2, 3));     // top row
    image.setPixel(0, 1, qRgb(10, 20, 30));  // bottom row
    const std::vector<std::uint8_t> block = MakePackedDib(image, kUncompressed, nullptr);
    ASSERT_EQ(block.size(), 40u + 2 * 4);
    const std::vector<std::uint8_t> rows(block.begin() + 40, block.end());
    // The bottom row comes first, each pixel as blue, green, red, and one zero byte pads 3 bytes
    // to 4.
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{30, 20, 10, 0, 3, 2, 1, 0}));
}

TEST(PackedDib, IndexedImageUsesItsOwnTableOrMapsToTheGivenPalette)
{
    QImage image(2, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgb(250, 0, 0), qRgb(0, 0, 250)});
    image.setPixel(0, 0, 0);
    image.setPixel(1, 0, 1);

    const std::vector<std::uint8_t> own = MakePackedDib(image, kUncompressed, nullptr);
    ASSERT_EQ(own.size(), 40u + 1024 + 4);
    EXPECT_EQ(own[40 + 2], 250);  // entry 0: blue, green, red, reserved
    EXPECT_EQ(own[44], 250);      // entry 1
    EXPECT_EQ(own[40 + 1024], 0);
    EXPECT_EQ(own[40 + 1025], 1);

    // Near matches in another order: red 250 must go to entry 2 and blue 250 to entry 1, so the
    // pixel bytes change from 0, 1 to 2, 1.
    const QVector<QRgb> palette{qRgb(0, 0, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)};
    const std::vector<std::uint8_t> mapped = MakePackedDib(image, kUncompressed, &palette);
    ASSERT_EQ(mapped.size(), own.size());
    EXPECT_EQ(mapped[44], 255);  // palette entry 1 is pure blue
    EXPECT_EQ(mapped[40 + 1024], 2);
    EXPECT_EQ(mapped[40 + 1025], 1);

    // An empty palette counts as none given, so the image's own table is used.
    const QVector<QRgb> empty;
    EXPECT_EQ(MakePackedDib(image, kUncompressed, &empty), own);
}

TEST(PackedDib, FailuresGiveEmptyResults)
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    EXPECT_TRUE(MakePackedDib(QImage(), kUncompressed, nullptr).empty());
    // Rows are never compressed, so a header claiming compression would lie about them.
    EXPECT_TRUE(MakePackedDib(image, 1, nullptr).empty());
    EXPECT_TRUE(MakeBmpFileImage({}).empty());
    // One byte short of the 40-byte header.
    EXPECT_TRUE(MakeBmpFileImage(std::vector<std::uint8_t>(39, 0)).empty());
    // An 8-bit header without room for its colour table.
    std::vector<std::uint8_t> shortIndexed(40, 0);
    shortIndexed[0] = 40;
    shortIndexed[14] = 8;
    EXPECT_TRUE(MakeBmpFileImage(shortIndexed).empty());
}

}  // namespace
