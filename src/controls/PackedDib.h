// Packed device-independent bitmaps: a 40-byte information header, a colour table and
// bottom-up pixel rows padded to four bytes, in one block; and the BMP file image made by
// putting the 14-byte file header in front of such a block. Printing hands the file image to
// CPicture.
#pragma once

#include <QImage>
#include <QRgb>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kBitmapHeaderSize = 40;
inline constexpr std::uint32_t kBitmapFileHeaderSize = 14;
inline constexpr std::uint32_t kUncompressed = 0;

// Colour-table entries for a bit depth: 1 << (bits mod 32) kept to 16 bits, 0 above 256.
// 2, 16, 256 for 1, 4, 8 bits; 0 for 16 and 24; 1 for 32.
std::uint16_t ColorTableEntries(int bitsPerPixel);

// Builds the block from `bitmap`: 8 bits for indexed images, 24 for RGB888/BGR888, 32 for
// RGB32/ARGB32 (other formats are converted to 32 bits). For 8 bits the colour table is
// `palette` when one is given (pixels are mapped to its nearest colours), else the image's
// own. Only uncompressed rows are written, so a non-zero `compression` fails. Empty on
// failure (null image, unsupported compression, a size the header cannot hold).
std::vector<std::uint8_t> MakePackedDib(const QImage& bitmap, std::uint32_t compression,
                                        const QVector<QRgb>* palette);

// "BM", file size = block + 14, two reserved zeros, pixel offset = header size + 4 x colour
// entries + 14, then the block. Empty when the block is too short to hold a header or its
// pixel offset lies beyond its end.
std::vector<std::uint8_t> MakeBmpFileImage(const std::vector<std::uint8_t>& packedDib);
