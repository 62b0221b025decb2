// A picture loaded from a complete picture file held in memory (BMP, or any format the
// image readers know), drawn stretched into a rectangle.
#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <optional>

class QPainter;
class QWidget;

class CPicture {
public:
    // `owner` owns the message boxes the picture shows.
    explicit CPicture(QWidget* owner = nullptr) : m_pOwner(owner) {}
    virtual ~CPicture() = default;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // Drops any picture held, then decodes `buffer`. Returns false (after a message) only
    // when the copy of the buffer cannot be allocated; data that is no picture returns true
    // and leaves the object empty, so DrawInto then draws nothing.
    bool LoadFromMemory(const void* buffer, std::size_t size);

    // Stretches the whole picture into `rect` (aspect ratio not kept). False without a
    // message when there is no painter or no picture; false after a message when the
    // painter cannot draw.
    bool DrawInto(QPainter* pDC, const QRect& rect);

    std::optional<QImage> m_pPicture;

private:
    void ShowError(const char* text) const;

    QWidget* m_pOwner;
};
