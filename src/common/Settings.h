#pragma once
// The sections of the settings file, one plain struct each, with the keys in file order and
// their defaults. A window's RW_Ini copies between its controls and its struct and calls
// readSettings/writeSettings (or the file variants, which open and close the file).
//
// Reading and writing go key by key in the listed order. A key whose value cannot be
// converted (PicTime or PicTranTime that is no number in the user's locale, OwnTextTime that
// is no time) ends the call there: on reading, that key and the later ones keep the values the
// struct already had; on writing, they are not written. The functions then return false; the
// callers show nothing, as settings errors are swallowed.

#include "common/IniFile.h"

#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

namespace vidmaro {

// Main window.
struct FrmSettings {
    static constexpr const char *Section = "Frm";
    int Top = 10;
    int Left = 10;
    int Width = 1000;
    int Height = 740;
    bool Updcheckx = false;
    QString OutPath; // default: program folder
    QString OutFormat = QStringLiteral("HD 720p 1280x720   H.264/AAC");
    int OutFormatIndex = 1;
    int OutSizeIndex = 3;
    QString Style = QStringLiteral("Golden Graphite");
    QString OpenDir1; // default: program folder; written empty when the dialog was not used
    QString OpenDir2; // default: program folder

    static FrmSettings defaults(const QString &programFolder);
    bool operator==(const FrmSettings &) const = default;
};

// Output parameter window.
struct ParamFrmSettings {
    static constexpr const char *Section = "ParamFrm";
    int Top = 100;
    int Left = 100;
    bool New = true; // key "new": show the advice on the next opening
    int VFormat = 8;
    int VCDFormat = 1;
    int AudioFormat = 0;
    int AudioRate = 0;
    int VideoSize = 0;
    int VideoFrRate = 0;
    int VideoRatio = 0;
    QString VideoBitRate = QStringLiteral("2048");
    int VideoCodec = 0;
    QString AudioBitRate = QStringLiteral("128");
    int AudioCodec = 0;
    bool ThreadMode = true;
    int TaskCount = 1;
    int ThreadPriority = 4;
    bool SpeedAudio = false; // key "SpeedAudio": "Ton anpassen", the sound follows the speed
    // Key "KeepMetadata": "Metadaten übernehmen", the output keeps the source's tags (recording
    // date, place, title, languages) and chapters. Files written before it existed keep them.
    bool KeepMetadata = true;
    // Key "AudioTracks": "Tonspuren", 0 "erste", 1 "alle". Files written before it keep all.
    int AudioTracks = 1;
    // Key "Subtitles": "Untertitel", 0 "ohne", 1 "übernehmen", 2 "einbrennen". Files written
    // before it keep the subtitles.
    int Subtitles = 1;

    static ParamFrmSettings defaults(const QString &programFolder);
    bool operator==(const ParamFrmSettings &) const = default;
};

// Edit window.
struct OpFrmSettings {
    static constexpr const char *Section = "OpFrm";
    int Top = 10;
    int Left = 10;
    int Height = 750;
    int Width = 900;
    QString Watermark; // default: program folder + "watermark.png"
    int WatermarkPos = 0;
    QString OwnText = QStringLiteral("Text Beispiel");
    int OwnTextColor = 65535;           // 0x00BBGGRR
    QTime OwnTextTime = QTime(0, 0, 0); // stored in the user's time format; invalid = cannot be written
    int OwnTextPos = 0;
    int PosX = 50;
    int PosY = 20;
    QString TextFont = QStringLiteral("Tahoma");
    QString TextFontSize = QStringLiteral("30");
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool TextOrColor = false;

    static OpFrmSettings defaults(const QString &programFolder);
    bool operator==(const OpFrmSettings &) const = default;
};

// Slideshow window.
struct PicFrmSettings {
    static constexpr const char *Section = "PicFrm";
    int Top = 100;
    int Left = 50;
    int Height = 500;
    bool Preview = true;
    bool finNoPic = true;
    // Seconds as the controls show them, in the user's locale ("5", "1,5"). Written as a number
    // with one decimal; a text that is no number ends the call.
    QString PicTime = QStringLiteral("5");
    QString PicTranTime = QStringLiteral("1");
    bool RandomEffect = true;
    int TransEffect = 0;
    int OutFormat = 3;
    int FrameRate = 3;
    QString OpenDir1; // default: program folder
    QString OpenDir2; // default: program folder
    QString SaveFname = QStringLiteral("Pictures2Video.avi");
    QString SaveDir; // default: program folder

    static PicFrmSettings defaults(const QString &programFolder);
    bool operator==(const PicFrmSettings &) const = default;
};

// Log window.
struct LogFrmSettings {
    static constexpr const char *Section = "LogFrm";
    int Top = 10;
    int Left = 10;
    int LogLevel = 5;

    static LogFrmSettings defaults(const QString &programFolder);
    bool operator==(const LogFrmSettings &) const = default;
};

// Section by section on an open file. Missing keys give the defaults above (with the program
// folder where the default is that folder). True when every key was processed.
bool readSettings(const IniFile &ini, FrmSettings &s, const QString &programFolder);
bool readSettings(const IniFile &ini, ParamFrmSettings &s, const QString &programFolder);
bool readSettings(const IniFile &ini, OpFrmSettings &s, const QString &programFolder,
                  const QLocale &locale = QLocale());
bool readSettings(const IniFile &ini, PicFrmSettings &s, const QString &programFolder,
                  const QLocale &locale = QLocale());
bool readSettings(const IniFile &ini, LogFrmSettings &s, const QString &programFolder);

bool writeSettings(IniFile &ini, const FrmSettings &s);
bool writeSettings(IniFile &ini, const ParamFrmSettings &s);
bool writeSettings(IniFile &ini, const OpFrmSettings &s, const QLocale &locale = QLocale());
bool writeSettings(IniFile &ini, const PicFrmSettings &s, const QLocale &locale = QLocale());
bool writeSettings(IniFile &ini, const LogFrmSettings &s);

// What RW_Ini does: open the settings file, read or write one section, close it. Writing saves
// the keys processed before a failing one; a file that cannot be written stays as it was.
// True when every key was processed (and, for writing, the file was saved).
template <class S> bool readSettingsFile(const QString &path, S &s, const QString &programFolder)
{
    const IniFile ini(path);
    return readSettings(ini, s, programFolder);
}
template <class S> bool writeSettingsFile(const QString &path, const S &s)
{
    IniFile ini(path);
    const bool complete = writeSettings(ini, s);
    const bool saved = ini.save();
    return complete && saved;
}

// The start-up reads the style name with its own default "Glow" (the main window's settings
// read the same key with "Golden Graphite").
inline constexpr const char *kStartupStyleDefault = "Glow";
QString readStartupStyle(const QString &path);

// Number and time texts of the settings file in the user's locale.
std::optional<double> parseLocaleNumber(const QString &text, const QLocale &locale = QLocale());
// Fixed notation with one decimal: 5 -> "5.0" ("5,0" in German).
QString formatLocaleNumber(double value, const QLocale &locale = QLocale());
std::optional<QTime> parseLocaleTime(const QString &text, const QLocale &locale = QLocale());
QString formatLocaleTime(const QTime &time, const QLocale &locale = QLocale());

} // namespace vidmaro
