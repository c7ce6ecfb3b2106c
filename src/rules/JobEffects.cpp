/*
 * Turns a job's effect settings into what the run and the job list use. applyJobEffects copies
 * them into an option snapshot gathered for the job, and effectNames lists the effects that will
 * take part, in filter order. effectsLine and withEffectsLine build and swap the "Effekte" line
 * inside CR-separated job text. watermarkPictureMissing checks that a chosen watermark picture is
 * still a file.
 */
#include "rules/JobEffects.h"

#include <QFileInfo>

namespace vidmaro {

namespace {

const QChar CR(13);
const QString kEffectsHead = QStringLiteral("  Effekte: ");

// With even set, each value is first rounded toward zero to an even number, so a pad of 1 counts
// as none (1/2*2 = 0) while 2 counts; crop sizes are tested as they are.
bool anyAbove0(std::initializer_list<int> values, bool even)
{
    for (int v : values)
        if ((even ? v / 2 * 2 : v) > 0)
            return true;
    return false;
}

} // namespace

void applyJobEffects(const JobEffects &e, OptionSnapshot &s)
{
    s.crop = e.crop;
    // Crop and pad sizes go into the snapshot as decimal text.
    s.cropTop = QString::number(e.cropTop);
    s.cropBottom = QString::number(e.cropBottom);
    s.cropLeft = QString::number(e.cropLeft);
    s.cropRight = QString::number(e.cropRight);
    s.pad = e.pad;
    s.padTop = QString::number(e.padTop);
    s.padBottom = QString::number(e.padBottom);
    s.padLeft = QString::number(e.padLeft);
    s.padRight = QString::number(e.padRight);
    s.padColor = e.padColor;
    s.vertFlip = e.vertFlip;
    s.horiFlip = e.horiFlip;
    s.deinterlace = e.deinterlace;
    s.negate = e.negate;
    s.rotate = e.rotate;
    s.rotateText = e.rotateText;
    s.brightness = e.brightness;
    s.brightnessPos = e.brightnessPos;
    s.saturation = e.saturation;
    s.saturationPos = e.saturationPos;
    s.hue = e.hue;
    s.huePos = e.huePos;
    s.watermarkPosition = e.watermarkPosition;
    s.watermarkPath = e.watermarkPath;
    // The text flag becomes the snapshot's video output hook; the overlay settings themselves are
    // not copied here.
    s.videoOutputHook = e.text;
    s.untickedTracks = e.untickedTracks;
}

QStringList effectNames(const JobEffects &e)
{
    // What the option builder turns into filters: crop and pad only with a size to cut or add.
    QStringList names;
    if (e.crop && anyAbove0({e.cropTop, e.cropBottom, e.cropLeft, e.cropRight}, false))
        names << QStringLiteral("Crop");
    if (e.pad && anyAbove0({e.padTop, e.padBottom, e.padLeft, e.padRight}, true))
        names << QStringLiteral("Pad");
    if (e.vertFlip)
        names << QStringLiteral("Spiegeln vertikal");
    if (e.horiFlip)
        names << QStringLiteral("Spiegeln horizontal");
    if (e.deinterlace)
        names << QStringLiteral("Deinterlace");
    if (e.negate)
        names << QStringLiteral("Negativ");
    if (e.rotate)
        names << QStringLiteral("Rotieren");
    if (e.brightness)
        names << QStringLiteral("Helligkeit");
    if (e.saturation)
        names << QStringLiteral("Sättigung");
    if (e.hue)
        names << QStringLiteral("Farbton");
    if (e.watermarkPosition > WatermarkNone)
        names << QStringLiteral("Wasserzeichen");
    if (e.text)
        names << QStringLiteral("Text");
    return names;
}

QString effectsLine(const JobEffects &e)
{
    const QStringList names = effectNames(e);
    return names.isEmpty() ? QString() : kEffectsHead + names.join(QStringLiteral(", "));
}

QString withEffectsLine(const QString &jobText, const JobEffects &e)
{
    QStringList lines = jobText.split(CR);
    // Every line starting with the head is dropped, so repeated calls leave at most one effects
    // line, and a stale one disappears when e has no effects.
    lines.removeIf([](const QString &l) { return l.startsWith(kEffectsHead); });
    QString text = lines.join(CR);
    const QString line = effectsLine(e);
    if (line.isEmpty())
        return text;
    // A CR is put in only between existing text and the new line: "a" becomes "a\r  Effekte:
    // Negativ", and empty text becomes just the effects line.
    if (!text.isEmpty() && !text.endsWith(CR))
        text += CR;
    return text + line;
}

bool watermarkPictureMissing(const JobEffects &e)
{
    // True only when a watermark position is chosen and the path is empty or does not name a
    // regular file.
    return e.watermarkPosition > WatermarkNone &&
           (e.watermarkPath.isEmpty() || !QFileInfo(e.watermarkPath).isFile());
}

} // namespace vidmaro
