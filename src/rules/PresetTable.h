#pragma once
// The format presets as a table: the preset menu's entries and qualities, and what a choice
// sets in the parameter window's values. The main window's menu and the command line's
// --preset both apply choices through applyPresetChoice.

#include "rules/ParamChoices.h"

#include <QList>
#include <QString>

namespace vidmaro {

struct PresetQuality {
    int number;
    QString title; // shown exactly as written, runs of blanks included
    bool hidden;   // hidden and disabled, but keeps its number
};

struct PresetEntry {
    int number;
    QString caption; // first-level entry ("AVI", "MP4", ...)
    QString heading; // heading of its quality panel ("AVI Formate", ...)
    bool hidden;     // the whole entry is hidden (VCD)
    QList<PresetQuality> qualities;
};

// Heading of the first level.
QString presetMenuHeading();
// The eleven first-level entries, numbers 0 to 10 in order.
const QList<PresetEntry> &presetEntries();
// Entry I has a quality numbered Q (hidden qualities count: a stored choice may name them).
bool presetChoiceExists(int formatIndex, int sizeIndex);
// Caption + " - " + quality title, e.g. "MP4 - HD 720p 1280x720            H.264/AAC".
QString presetFormatText(int formatIndex, int sizeIndex);

// Text shown when the format changes while the encoder still holds tasks.
QString presetNextVideoNote();
// Whether applying (I, Q) after the last choice (lastI, lastQ) shows presetNextVideoNote().
bool presetNeedsNote(int formatIndex, int sizeIndex, int lastFormatIndex, int lastSizeIndex,
                     bool encoderHasTasks);

struct PresetOutcome {
    QString formatText;        // for the main window's format field
    ChosenStreamParams chosen; // lower-case captions; the audio one is " " with audio "Ohne"
};

// Sets the parameter window's values for the choice (frame size, format, encoders, norm,
// "Quelle" everywhere for "Wie Originalvideo", speed 0). The choice must exist.
PresetOutcome applyPresetChoice(ParamChoices &choices, int formatIndex, int sizeIndex);

} // namespace vidmaro
