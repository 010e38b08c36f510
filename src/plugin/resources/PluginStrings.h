#pragma once

#include <string_view>

namespace Parvix {

// Language ids of the string tables.
inline constexpr int kLanguageEnglish = 1033;
inline constexpr int kLanguageJapanese = 1041;
inline constexpr int kLanguageKorean = 1042;

// String resource ids.
namespace PluginString {
inline constexpr int StatusLatLongSample = 1;
inline constexpr int StatusMgrsSample = 2;
inline constexpr int StatusLengthSample = 3;
inline constexpr int StatusNativeSample = 4;
inline constexpr int StatusPixelsSample = 5;
inline constexpr int TipZoomIn = 101;
inline constexpr int TipZoomOut = 103;
inline constexpr int TipPan = 104;
inline constexpr int TipFitFrame = 105;
inline constexpr int TipImageProperties = 106;
inline constexpr int TipMeasure = 107;
inline constexpr int TipHelp = 108;
inline constexpr int TipMagnification = 111;
inline constexpr int TabImageAndRegion = 112;
inline constexpr int TabMetadata = 114;
inline constexpr int HelpUrl = 115;
inline constexpr int TabGeoInfo = 116;
inline constexpr int DownloadSizeNegative = 117;
inline constexpr int TabBands = 118;
inline constexpr int UnitFeet = 32800;
inline constexpr int UnitImagePixels = 32801;
inline constexpr int UnitKilometers = 32802;
inline constexpr int UnitMeters = 32803;
inline constexpr int UnitMiles = 32804;
inline constexpr int MeasuredLength = 61730;
inline constexpr int NoSegments = 61731;
inline constexpr int BandNumber = 61732;
// Our own: the texts of the password prompt and of the open's messages.
inline constexpr int PasswordTitle = 1601;
inline constexpr int PasswordPrompt = 1602;
inline constexpr int PasswordLabel = 1603;
inline constexpr int PasswordNotCorrect = 1604;
inline constexpr int PasswordLockedPartsBlank = 1605;
inline constexpr int OpenFailedTitle = 1606;
inline constexpr int ShownInPartTitle = 1607;
// Our own: the status bar's texts of a download, whole or streamed.
inline constexpr int DownloadProgress = 1620;
inline constexpr int DownloadStopped = 1621;
// Our own: the server options' complaints about the download size.
inline constexpr int DownloadSizeTooLarge = 1641;
inline constexpr int DownloadSizeNotNumber = 1642;
// Our own: the texts of Save As and Print.
inline constexpr int SaveAsTitle = 1650;
inline constexpr int SaveAsReplace = 1651;
inline constexpr int SaveFailedTitle = 1652;
inline constexpr int PrintFailedTitle = 1653;
inline constexpr int ExportNothingVisible = 1654;
inline constexpr int PrintRefused = 1655;
inline constexpr int PrintDocumentName = 1656;
// Our own: the help page that no browser could show.
inline constexpr int HelpFailedTitle = 1660;
inline constexpr int HelpNoBrowser = 1661;
} // namespace PluginString

// The text of a string resource in `language`; a language without its own text falls back to
// English, and an unknown id gives an empty text.
std::string_view pluginString(int id, int language = kLanguageEnglish);

} // namespace Parvix
