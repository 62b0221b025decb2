// The launcher's own resources: identifiers, texts and the artwork it draws. Nothing here is
// shared with the meter program.
#pragma once

#include <QIcon>
#include <QPixmap>

// Dialogs and controls.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_AUTORUN_DIALOG = 102;
constexpr int IDC_INSTALL = 1000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Artwork.
constexpr int IDR_MAINFRAME = 128;  // application icon
constexpr int IDB_PRODUCT = 131;    // product picture painted on the dialog
constexpr int kProductPictureWidth = 200;
constexpr int kProductPictureHeight = 114;

// Texts.
constexpr char kAutorunTitle[] = "Autorun";
constexpr char kAboutMenuText[] = "&About Autorun...";  // string 101
constexpr char kAboutCaption[] = "About Autorun";
constexpr char kAboutVersionText[] = "Autorun for Corvane II Version 1.0";
constexpr char kAboutNoticeText[] = "Copyright (C) Corvane. All rights reserved.";
constexpr char kInstallButtonText[] = "Install PC Software";
constexpr char kSetupNotLoadedText[] = "Setup Program Could Not Be Loaded.";
constexpr char kDialogFontFace[] = "MS Shell Dlg";
constexpr int kDialogFontPoints = 8;
constexpr char kInstallButtonFontFace[] = "Time New Roman";
constexpr int kInstallButtonFontPoints = 12;

// Bitmap 131: a stylised Corvane power meter, 200 x 114 pixels.
QPixmap LoadProductPicture();

// Icon 128 in the sizes a window manager asks for.
QIcon LoadAutorunIcon();
