/*
 * Fits a bitmap into a page by comparing the two page-to-bitmap scales and letting the smaller one
 * set the size.
 */
#include "measurement/PrintLayout.h"

#include <algorithm>

#include "measurement/NumericHelpers.h"

namespace {

constexpr int kPageMargin = 10;
constexpr int kBothMargins = 2 * kPageMargin;

}  // namespace

PrintRect ComputePrintRect(int pageW, int pageH, int bitmapW, int bitmapH)
{
    if (pageW <= 0 || pageH <= 0 || bitmapW <= 0 || bitmapH <= 0) {
        return {kPageMargin, kPageMargin, 0, 0};
    }
    const double scaleX = static_cast<double>(pageW) / bitmapW;
    const double scaleY = static_cast<double>(pageH) / bitmapH;
    // A 400 × 400 bitmap on a 1000 × 500 page has scales 2.5 and 1.25, so h is 480, w is 500 - 20
    // = 480 and x is 260.
    if (scaleY < scaleX) {
        const int h = std::max(pageH - kBothMargins, 0);
        const int w = std::max(TruncateToInt(bitmapW * scaleY - kBothMargins), 0);
        return {(pageW - w) / 2, kPageMargin, w, h};
    }
    const int w = std::max(pageW - kBothMargins, 0);
    const int h = std::max(TruncateToInt(bitmapH * scaleX - kBothMargins), 0);
    return {kPageMargin, kPageMargin, w, h};
}
