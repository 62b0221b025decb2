// Colours, fonts and bevels shared by the program's pictures. The pictures keep to the
// sixteen-colour set of the original 4-bit artwork so that they look alike side by side.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

class QPainter;

inline constexpr QRgb kArtBlack = qRgb(0, 0, 0);
inline constexpr QRgb kArtWhite = qRgb(255, 255, 255);
inline constexpr QRgb kArtLightGrey = qRgb(192, 192, 192);
inline constexpr QRgb kArtGrey = qRgb(128, 128, 128);
inline constexpr QRgb kArtDarkGrey = qRgb(64, 64, 64);
inline constexpr QRgb kArtDarkBlue = qRgb(0, 0, 128);
inline constexpr QRgb kArtBlue = qRgb(0, 0, 255);
inline constexpr QRgb kArtCyan = qRgb(0, 255, 255);
inline constexpr QRgb kArtTeal = qRgb(0, 128, 128);
inline constexpr QRgb kArtGreen = qRgb(0, 128, 0);
inline constexpr QRgb kArtDarkGreen = qRgb(0, 64, 0);
inline constexpr QRgb kArtLightGreen = qRgb(0, 255, 0);
inline constexpr QRgb kArtRed = qRgb(255, 0, 0);
inline constexpr QRgb kArtDarkRed = qRgb(128, 0, 0);
inline constexpr QRgb kArtLightBlue = qRgb(166, 202, 240);
inline constexpr QRgb kArtYellow = qRgb(255, 255, 0);

// An opaque canvas of the given size filled with one colour.
QImage MakeCanvas(QSize size, QRgb fill);

// A sans-serif font of an exact pixel height, so texts keep their place on any screen.
QFont ArtFont(int pixelSize, bool bold = false);

// Button edges: raised has light top/left and a grey shadow right/bottom; sunken the reverse.
void DrawRaisedBevel(QPainter& painter, const QRect& rect);
void DrawSunkenBevel(QPainter& painter, const QRect& rect);
