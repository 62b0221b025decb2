/*
 * Turns resource numbers into pixmaps and builds the two program icons, drawing each one when it
 * is first asked for. A bitmap request searches the map held by Cache(); on a miss DrawBitmap
 * picks the drawing routine, and the result is converted and stored. The icon functions fill their
 * own cache fields through MakeIcon. They all share one ArtworkCache, which is dropped when the
 * application object is destroyed.
 */
#include "resources/Bitmaps.h"

#include <QCoreApplication>
#include <QImage>
#include <initializer_list>
#include <map>
#include <memory>

#include "resources/ButtonArtwork.h"
#include "resources/ControlArtwork.h"
#include "resources/FaceArtwork.h"
#include "resources/IconArtwork.h"
#include "resources/ResourceIds.h"

namespace {

// Symbols are drawn at fixed coordinates and are not scaled, so each must be paired with the side
// it was laid out for: Play, Pause and Stop with 24, the others with 32.
constexpr int kLargeButton = 32;
constexpr int kSmallButton = 24;

// Takes bitmap numbers only: 128 gives the toolbar strip here, although kIconApplication is 128
// too. An unknown number gives a null image, which LoadBitmapResource tests for.
QImage DrawBitmap(int id)
{
    switch (id) {
        case kBitmapToolbar:
            return DrawToolbarStrip();
        case kBitmapSetupPressed:
            return DrawButtonPicture(ButtonSymbol::RightArrow, kLargeButton, true);
        case kBitmapSetupNormal:
            return DrawButtonPicture(ButtonSymbol::RightArrow, kLargeButton, false);
        case kBitmapCheckStrip:
            return DrawCheckStrip();
        case kBitmapWattFace:
            return DrawWattFace();
        case kBitmapDbmFace:
            return DrawDbmFace();
        case kBitmapThermometerFace:
            return DrawThermometerFace();
        case kBitmapSliderPlain:
            return DrawPlainSliderBackground();
        case kBitmapSliderTicked:
            return DrawTickedSliderBackground();
        case kBitmapPausePressed:
            return DrawButtonPicture(ButtonSymbol::Pause, kSmallButton, true);
        case kBitmapPauseNormal:
            return DrawButtonPicture(ButtonSymbol::Pause, kSmallButton, false);
        case kBitmapPlayPressed:
            return DrawButtonPicture(ButtonSymbol::Play, kSmallButton, true);
        case kBitmapPlayNormal:
            return DrawButtonPicture(ButtonSymbol::Play, kSmallButton, false);
        case kBitmapStopPressed:
            return DrawButtonPicture(ButtonSymbol::Stop, kSmallButton, true);
        case kBitmapStopNormal:
            return DrawButtonPicture(ButtonSymbol::Stop, kSmallButton, false);
        case kBitmapConnectPressed:
            return DrawButtonPicture(ButtonSymbol::UsbTrident, kLargeButton, true);
        case kBitmapConnectNormal:
            return DrawButtonPicture(ButtonSymbol::UsbTrident, kLargeButton, false);
        case kBitmapBatteryGauge:
            return DrawBatteryGauge();
        case kBitmapSavePressed:
            return DrawButtonPicture(ButtonSymbol::FloppyDisk, kLargeButton, true);
        case kBitmapSaveNormal:
            return DrawButtonPicture(ButtonSymbol::FloppyDisk, kLargeButton, false);
        default:
            return {};
    }
}

QIcon MakeIcon(QImage (*draw)(int), std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int size : sizes) icon.addPixmap(QPixmap::fromImage(draw(size)));
    return icon;
}

// Drawn pictures live until the application object goes away: pixmaps must not outlive it.
struct ArtworkCache {
    std::map<int, QPixmap> bitmaps;
    QIcon applicationIcon;
    QIcon documentIcon;
};

std::unique_ptr<ArtworkCache>& CacheSlot()
{
    static std::unique_ptr<ArtworkCache> slot;
    return slot;
}

ArtworkCache& Cache()
{
    std::unique_ptr<ArtworkCache>& slot = CacheSlot();
    if (!slot) {
        slot = std::make_unique<ArtworkCache>();
        // Runs from the application object's destructor, while pixmaps may still be released.
        // References handed out by LoadBitmapResource end here. The lambda can capture nothing, so
        // it reaches the slot through CacheSlot().
        qAddPostRoutine([] { CacheSlot().reset(); });
    }
    return *slot;
}

}  // namespace

const QPixmap& LoadBitmapResource(int id)
{
    static const QPixmap kNoPicture;
    std::map<int, QPixmap>& bitmaps = Cache().bitmaps;
    auto found = bitmaps.find(id);
    if (found == bitmaps.end()) {
        const QImage drawn = DrawBitmap(id);
        // A failed lookup is not stored, so the map holds only real pictures.
        if (drawn.isNull()) return kNoPicture;
        // Map nodes do not move when others are added, so references returned earlier stay valid
        // as the cache grows.
        found = bitmaps.emplace(id, QPixmap::fromImage(drawn)).first;
    }
    return found->second;
}

QIcon ApplicationIcon()
{
    QIcon& icon = Cache().applicationIcon;
    // An icon without pixmaps is null, so the field itself tells whether it has been drawn yet.
    if (icon.isNull()) icon = MakeIcon(DrawApplicationIconImage, {48, 32, 16});
    return icon;
}

QIcon DocumentIcon()
{
    QIcon& icon = Cache().documentIcon;
    if (icon.isNull()) icon = MakeIcon(DrawDocumentIconImage, {32, 16});
    return icon;
}
