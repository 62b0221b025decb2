// Texts of the meter program that several layers show.
#pragma once

// Application title: caption of the program's message boxes.
inline constexpr char kApplicationTitle[] = "Corvane Pelomar II";
// Document title shown before the application title in the main window's title bar.
inline constexpr char kDocumentTitle[] = "QTS";
// The framework's settings (print set-up) live under this organisation name.
inline constexpr char kSettingsOrganisation[] = "Local AppWizard-Generated Applications";
// The program's version, as --version and the application object give it.
inline constexpr char kApplicationVersion[] = "1.1.0";
