/*
 * Loads BMP file images, built in memory by the PackedDib functions, into CPicture and checks what
 * it then draws through a QPainter. Loading and drawing report failure differently: LoadFromMemory
 * returns true even for data it cannot decode, and only m_pPicture tells whether there is a
 * picture, while DrawInto returns false. Message boxes are caught by a handler that is swapped in
 * for the length of a test, so a test can also check that none was asked for.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <vector>

#include "controls/MessageBoxes.h"
#include "controls/PackedDib.h"
#include "controls/Picture.h"

namespace {

// Records every message box instead of showing it.
class RecordedMessages {
public:
    // The handler captures this, so the object has to stay at its address while it is installed.
    // The handler that was there before is kept for the destructor to put back.
    RecordedMessages()
    {
        previous = SetMessageHandler([this](const MessageRequest& request) {
            shown.push_back(request);
            return MessageAnswer::Ok;
        });
    }
    // Runs before the members are destroyed, so the handler is gone before the vector it writes
    // to.
    ~RecordedMessages() { SetMessageHandler(previous); }
    std::vector<MessageRequest> shown;

private:
    MessageHandler previous;
};

// Builds four different pixels, so a flipped row or a swapped column shows up, and the last colour
// has three different channels to reveal a swap of red and blue.
QImage TwoByTwo(QImage::Format format)
{
    QImage image(2, 2, format);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 99, 199)};
    if (format == QImage::Format_Indexed8) {
        image.setColorTable({colours[0], colours[1], colours[2], colours[3]});
        // In an indexed image setPixel takes a table index, not a colour. Index 2 lands at column
        // 0, row 1.
        for (int i = 0; i < 4; ++i) image.setPixel(i % 2, i / 2, static_cast<uint>(i));
    } else {
        for (int i = 0; i < 4; ++i) image.setPixel(i % 2, i / 2, colours[i]);
    }
    return image;
}

TEST(Picture, FileImageRoundTripsAndStretchesIntoTheRectangle)
{
    RecordedMessages messages;
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_Indexed8}) {
        const QImage source = TwoByTwo(format);
        const std::vector<std::uint8_t> file =
            MakeBmpFileImage(MakePackedDib(source, kUncompressed, nullptr));
        ASSERT_FALSE(file.empty());

        CPicture picture;
        ASSERT_TRUE(picture.LoadFromMemory(file.data(), file.size()));
        ASSERT_TRUE(picture.m_pPicture.has_value()) << format;

        // Stretched without keeping the aspect ratio: each source pixel becomes 3 x 2.
        QImage target(8, 6, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        // The 6 x 4 rectangle leaves a border one pixel wide in the 8 x 6 target, where any
        // drawing outside it would show.
        ASSERT_TRUE(picture.DrawInto(&painter, QRect(1, 1, 6, 4)));
        painter.end();
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 1 && x <= 6 && y >= 1 && y <= 4;
                // Maps a target pixel back to its source: (4, 3) gives (3 / 3, 2 / 2), which is
                // source pixel (1, 1).
                const QRgb expected =
                    inside ? source.pixel((x - 1) / 3, (y - 1) / 2) : qRgb(0, 0, 0);
                EXPECT_EQ(target.pixel(x, y), expected)
                    << "format " << format << " at " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Picture, DataThatIsNoPictureLoadsButDoesNotDraw)
{
    RecordedMessages messages;
    const char text[] = "Frequency,Power\n100,12.5\n";
    CPicture picture;
    EXPECT_TRUE(picture.LoadFromMemory(text, sizeof text));
    EXPECT_FALSE(picture.m_pPicture.has_value());
    // A BMP whose header promises more rows than it carries is no picture either.
    std::vector<std::uint8_t> truncated =
        MakeBmpFileImage(MakePackedDib(TwoByTwo(QImage::Format_RGB32), kUncompressed, nullptr));
    // The whole file is 58 + 2 * 8 = 74 bytes, so 60 keeps the headers and only 2 bytes of the
    // first row.
    truncated.resize(60);
    EXPECT_TRUE(picture.LoadFromMemory(truncated.data(), truncated.size()));
    EXPECT_TRUE(picture.LoadFromMemory(nullptr, 10));
    EXPECT_FALSE(picture.m_pPicture.has_value());

    QImage target(4, 4, QImage::Format_RGB32);
    QPainter painter(&target);
    // Having no picture is an ordinary false, without a message box.
    EXPECT_FALSE(picture.DrawInto(&painter, QRect(0, 0, 4, 4)));
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Picture, SecondLoadDropsTheFirstPicture)
{
    const std::vector<std::uint8_t> file =
        MakeBmpFileImage(MakePackedDib(TwoByTwo(QImage::Format_RGB32), kUncompressed, nullptr));
    CPicture picture;
    ASSERT_TRUE(picture.LoadFromMemory(file.data(), file.size()));
    ASSERT_TRUE(picture.m_pPicture.has_value());
    const char junk[] = "junk";
    // The load that cannot be decoded must still clear the earlier picture, or DrawInto would go
    // on showing old data.
    EXPECT_TRUE(picture.LoadFromMemory(junk, sizeof junk));
    EXPECT_FALSE(picture.m_pPicture.has_value());
}

TEST(Picture, DrawingFailures)
{
    RecordedMessages messages;
    const std::vector<std::uint8_t> file =
        MakeBmpFileImage(MakePackedDib(TwoByTwo(QImage::Format_RGB32), kUncompressed, nullptr));
    // Declared before the picture so that it outlives it. A QWidget also needs an existing
    // QApplication.
    QWidget owner;
    CPicture picture(&owner);
    ASSERT_TRUE(picture.LoadFromMemory(file.data(), file.size()));

    // A null painter is refused silently, unlike the inactive one below, which is reported to the
    // user.
    EXPECT_FALSE(picture.DrawInto(nullptr, QRect(0, 0, 4, 4)));
    EXPECT_TRUE(messages.shown.empty());

    QPainter inactive;  // a painter with no device cannot draw
    EXPECT_FALSE(picture.DrawInto(&inactive, QRect(0, 0, 4, 4)));
    // Fatal on a mismatch because the checks below read the first entry.
    ASSERT_EQ(messages.shown.size(), 1u);
    // The trailing tab is part of the expected text.
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("Can not allocate enough memory\t"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("CPicture Error"));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Stop);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(messages.shown[0].owner, &owner);
}

}  // namespace
