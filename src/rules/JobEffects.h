#pragma once
// The edit window's picture settings, text and watermark as one value: each job of the list
// keeps its own, taken when it was added or last edited, and the run builds that job's options
// and text overlay from it.

#include "rules/OptionBuilder.h"
#include "rules/TextOverlay.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace vidmaro {

struct JobEffects {
    // First panel.
    bool vertFlip = false;
    bool horiFlip = false;
    bool negate = false;
    bool deinterlace = false;
    bool rotate = false;
    QString rotateText = QStringLiteral("90");
    bool brightness = false;
    int brightnessPos = 0;
    bool saturation = false;
    int saturationPos = 0;
    bool hue = false;
    int huePos = 0;
    bool crop = false;
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    bool pad = false;
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    QString padColor = QStringLiteral("yellow");

    // Second panel: the text ("Text einfügen ->") and the watermark.
    bool text = false;
    TextOverlaySettings textSettings;
    int watermarkPosition = WatermarkNone;
    QString watermarkFile; // as the file name field shows it
    QString watermarkPath; // the picture when it existed, else empty

    // The source's sound and subtitle tracks the user unticked (stream numbers, ascending); empty:
    // every track is kept. Belongs to this job's source alone ("Für alle übernehmen" leaves it).
    QVector<int> untickedTracks;

    bool operator==(const JobEffects &) const = default;
};

// Puts the job's settings into a snapshot gathered for it (everything but the picture settings,
// text flag, watermark and unticked tracks stays as gathered).
void applyJobEffects(const JobEffects &e, OptionSnapshot &s);

// Short names of the effects the job's output gets, in the order of the filter chain, named
// after the edit window's captions: "Spiegeln vertikal", "Negativ", "Text" ...
QStringList effectNames(const JobEffects &e);

// The job text's line naming them ("  Effekte: Spiegeln vertikal, Negativ, Text"); empty when
// the job has none.
QString effectsLine(const JobEffects &e);

// A job text (lines separated by CR) with its effects line replaced by the one for e, or taken
// out when e has no effects.
QString withEffectsLine(const QString &jobText, const JobEffects &e);

// The watermark is asked for but its picture is no longer there.
bool watermarkPictureMissing(const JobEffects &e);

} // namespace vidmaro
