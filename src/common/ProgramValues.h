#pragma once
// Program-wide values that carry state between the windows. One instance is owned by the
// start-up code and handed to every window by reference; nothing reaches it through a global.

#include <QColor>
#include <QString>
#include <QFlags>

namespace vidmaro {

inline constexpr const char *kOwnVersion = "1.06.05";

// Font style of the text overlay (buttons "B", "I", "U").
enum class TextStyleFlag { Bold = 0x1, Italic = 0x2, Underline = 0x4 };
Q_DECLARE_FLAGS(TextStyleSet, TextStyleFlag)

struct ProgramValues {
    // Folder of the running executable with a trailing separator; home of the settings file,
    // the tools and "concat.dat".
    QString programFolder;
    // Where the program writes its own files: the program folder when it can be written, else
    // the user's configuration folder (common/ProgramFolders.h); with a trailing separator.
    QString writableFolder;
    // Full path of the settings file (executable base name + ".ini" in the writable folder).
    QString settingsFile;

    // Name of the active window style; empty means the operating system's own look.
    QString styleName;

    bool startupGuard = false;
    bool FirstActivation = false;
    QColor RangeBarColor = QColor(Qt::lightGray);
    bool joinReady = false;

    // Stream copy check of the segment being registered.
    bool videoCopy = false;
    bool audioCopy = false;

    // Results of the last ffprobe stream run.
    QString probedVideoCodec;
    QString probedAudioCodec;
    QString probedFrameSize;
    // One-line summary of the streams of the last ffprobe stream run; the fast join compares
    // these texts between videos.
    QString streamSummary;
    // Where that summary goes into the check list; the fast join sets it before each probe.
    int checkInsertIndex = 0;

    // Lower-case captions of the parameter window's encoder and size choices.
    QString chosenVideoCodec;
    QString chosenAudioCodec;
    QString chosenFrameSize;

    // The chosen PNG watermark when it exists, else empty.
    QString watermarkPath = QStringLiteral("watermark.png");

    // Speed factor text of the parameter window's speed track bar ("1" = unchanged).
    QString speedFactor = QStringLiteral("1");

    // Last preset choice of the format menu (format entry number, quality entry number).
    int presetFormatIndex = 1;
    int presetSizeIndex = 3;

    int ActiveThumb = 0;
    bool CorrectionMode = false;

    TextStyleSet TextStyle;
    int TextPosX = 50;
    int TextPosY = 20;
};

} // namespace vidmaro

Q_DECLARE_OPERATORS_FOR_FLAGS(vidmaro::TextStyleSet)
