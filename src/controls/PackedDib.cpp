/*
 * Serialises a QImage into a bitmap block and puts a file header in front of such a block.
 * MakePackedDib first brings the image to 8, 24 or 32 bits, then computes the layout, and only
 * then writes header, colour table and rows. Both builders take the table length from
 * ColorTableEntries, so the pixel offset in the file header agrees with where the rows were put.
 * The failures they check for give an empty vector, not a partial block.
 */
#include "controls/PackedDib.h"

#include <QColor>
#include <algorithm>
#include <limits>

namespace {

constexpr int kMaxColorTableEntries = 256;
constexpr int kRowAlignmentBits = 32;
constexpr int kIndexedBits = 8;
constexpr int kTrueColourBits = 24;
constexpr int kTrueColourAlphaBits = 32;
constexpr std::size_t kBitCountOffset = 14;
constexpr std::uint16_t kPlanes = 1;

// Stores the low byte first whatever the machine's own byte order. The vector must already reach
// past the last byte written, as the index is not checked.
void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        out[at + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
}

// Reads from the highest byte down, so the bytes 28 00 00 00 (hex) give 40.
std::uint32_t GetLe32(const std::vector<std::uint8_t>& in, std::size_t at)
{
    std::uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte) value = (value << 8) | in[at + byte];
    return value;
}

// Brings the image to a format whose rows can be written as they are, and names its depth.
QImage NormaliseFormat(const QImage& bitmap, int& bitsPerPixel)
{
    // Indexed images keep their indices. BGR888 becomes RGB888, so WriteRow has just one 24-bit
    // byte order to swap. Everything else, one-bit and greyscale images included, becomes 32 bits.
    switch (bitmap.format()) {
        case QImage::Format_Indexed8:
            bitsPerPixel = kIndexedBits;
            return bitmap;
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
            bitsPerPixel = kTrueColourBits;
            return bitmap.convertToFormat(QImage::Format_RGB888);
        default:
            bitsPerPixel = kTrueColourAlphaBits;
            return bitmap.convertToFormat(QImage::Format_RGB32);
    }
}

// Compares squared RGB distances, ignoring alpha. The strict comparison keeps the first of equally
// near colours, and an empty table gives 0.
int NearestIndex(QRgb colour, const QVector<QRgb>& table)
{
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int index = 0; index < table.size(); ++index) {
        const long dr = qRed(colour) - qRed(table[index]);
        const long dg = qGreen(colour) - qGreen(table[index]);
        const long db = qBlue(colour) - qBlue(table[index]);
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = index;
        }
    }
    return best;
}

// Writes one image row as the block stores it (BGR, BGRX or indices).
void WriteRow(const QImage& image, int bitsPerPixel, int y, const std::vector<int>& indexMap,
              std::uint8_t* out)
{
    const uchar* row = image.constScanLine(y);
    const int width = image.width();
    switch (bitsPerPixel) {
        case kIndexedBits:
            for (int x = 0; x < width; ++x) {
                const int index = row[x];
                // A pixel whose index has no colour in the image's table is written as 0 rather
                // than read past the map.
                out[x] = static_cast<std::uint8_t>(
                    index < static_cast<int>(indexMap.size()) ? indexMap[index] : 0);
            }
            return;
        case kTrueColourBits:
            for (int x = 0; x < width; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
            return;
        default: {
            // Whole QRgb values are read and split by the Qt helpers, so the result does not
            // depend on how the machine orders their bytes.
            const auto* pixels = reinterpret_cast<const QRgb*>(row);
            for (int x = 0; x < width; ++x) {
                out[4 * x] = static_cast<std::uint8_t>(qBlue(pixels[x]));
                out[4 * x + 1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
                out[4 * x + 2] = static_cast<std::uint8_t>(qRed(pixels[x]));
                out[4 * x + 3] = 0;  // unused in uncompressed 32-bit rows
            }
            return;
        }
    }
}

}  // namespace

std::uint16_t ColorTableEntries(int bitsPerPixel)
{
    // The remainder keeps the shift count below 32, where the shift is defined: 32 bits become 1
    // << 0 = 1. For 16 and 24 bits the set bit is lost in the cut to 16 bits, which leaves 0.
    const auto shifted =
        static_cast<std::uint16_t>(1u << (static_cast<unsigned>(bitsPerPixel) % 32u));
    return shifted > kMaxColorTableEntries ? 0 : shifted;
}

std::vector<std::uint8_t> MakePackedDib(const QImage& bitmap, std::uint32_t compression,
                                        const QVector<QRgb>* palette)
{
    if (bitmap.isNull() || compression != kUncompressed) return {};
    int bitsPerPixel = 0;
    const QImage image = NormaliseFormat(bitmap, bitsPerPixel);
    if (image.isNull()) return {};

    const std::uint64_t width = static_cast<std::uint64_t>(image.width());
    const std::uint64_t height = static_cast<std::uint64_t>(image.height());
    // Rounds each row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 units, so 16 bytes.
    const std::uint64_t rowBytes =
        (width * static_cast<std::uint64_t>(bitsPerPixel) + kRowAlignmentBits - 1) /
        kRowAlignmentBits * (kRowAlignmentBits / 8);
    const std::uint64_t imageSize = rowBytes * height;
    const std::uint32_t entries = ColorTableEntries(bitsPerPixel);
    // At 32 bits one table entry is counted, so the rows start at byte 44 after four zero bytes;
    // MakeBmpFileImage counts it too.
    const std::uint64_t pixelsAt = kBitmapHeaderSize + 4ull * entries;
    // The file header that printing puts in front must still hold the total in 32 bits.
    if (pixelsAt + imageSize + kBitmapFileHeaderSize > std::numeric_limits<std::uint32_t>::max()) {
        return {};
    }

    // The zero fill also supplies the row padding, the fourth byte of each colour entry, table
    // entries without a colour and the header fields not set below.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(pixelsAt + imageSize), 0);
    PutLe32(block, 0, kBitmapHeaderSize);
    PutLe32(block, 4, static_cast<std::uint32_t>(width));
    PutLe32(block, 8, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
    PutLe16(block, 12, kPlanes);
    PutLe16(block, kBitCountOffset, static_cast<std::uint16_t>(bitsPerPixel));
    PutLe32(block, 16, compression);
    PutLe32(block, 20, static_cast<std::uint32_t>(imageSize));
    // Resolutions, colours used and important colours stay 0.

    std::vector<int> indexMap;
    if (bitsPerPixel == kIndexedBits) {
        const QVector<QRgb> own = image.colorTable();
        // An empty palette is treated like none, so the image's own colours are used.
        const bool usePalette = palette != nullptr && !palette->isEmpty();
        const QVector<QRgb>& table = usePalette ? *palette : own;
        for (int index = 0; index < std::min<int>(table.size(), kMaxColorTableEntries); ++index) {
            const std::size_t at = kBitmapHeaderSize + 4u * static_cast<std::size_t>(index);
            block[at] = static_cast<std::uint8_t>(qBlue(table[index]));
            block[at + 1] = static_cast<std::uint8_t>(qGreen(table[index]));
            block[at + 2] = static_cast<std::uint8_t>(qRed(table[index]));
        }
        // Cut to the entries that are actually written, so a mapped index fits in one byte and has
        // its colour in the block.
        const QVector<QRgb> limited = table.mid(0, kMaxColorTableEntries);
        for (int index = 0; index < own.size(); ++index) {
            // Maps each image colour once instead of each pixel. With a palette of black and (250,
            // 0, 0), pure red has distances 65025 and 25 and so maps to index 1.
            indexMap.push_back(usePalette ? NearestIndex(own[index], limited)
                                          : (index < kMaxColorTableEntries ? index : 0));
        }
    }

    for (int y = 0; y < image.height(); ++y) {
        // The top image row goes last: with 3 rows of 16 bytes and pixels at 40, row 0 lands at 72
        // and row 2 at 40.
        const std::size_t rowAt = static_cast<std::size_t>(
            pixelsAt + rowBytes * (height - 1 - static_cast<std::uint64_t>(y)));
        WriteRow(image, bitsPerPixel, y, indexMap, block.data() + rowAt);
    }
    return block;
}

std::vector<std::uint8_t> MakeBmpFileImage(const std::vector<std::uint8_t>& packedDib)
{
    // Guarantees the bytes that the two header reads below need.
    if (packedDib.size() < kBitmapHeaderSize) return {};
    const std::uint32_t headerSize = GetLe32(packedDib, 0);
    const int bitsPerPixel = packedDib[kBitCountOffset] | (packedDib[kBitCountOffset + 1] << 8);
    const std::uint64_t fileSize = packedDib.size() + std::uint64_t{kBitmapFileHeaderSize};
    // Summed in 64 bits, so a huge header size in the block cannot wrap round to a small offset. A
    // 24-bit block gives 40 + 0 + 14 = 54, an 8-bit one 40 + 1024 + 14 = 1078.
    const std::uint64_t pixelOffset =
        std::uint64_t{headerSize} + 4ull * ColorTableEntries(bitsPerPixel) + kBitmapFileHeaderSize;
    if (fileSize > std::numeric_limits<std::uint32_t>::max() || pixelOffset > fileSize) return {};

    std::vector<std::uint8_t> file(kBitmapFileHeaderSize, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file, 2, static_cast<std::uint32_t>(fileSize));
    PutLe32(file, 10, static_cast<std::uint32_t>(pixelOffset));
    file.insert(file.end(), packedDib.begin(), packedDib.end());
    return file;
}
