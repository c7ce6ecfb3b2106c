/*
 * Holds the item lists behind each choice in the parameter window and converts between stored
 * settings and the index-based ParamChoices record. choicesFromSettings clamps every stored list
 * index against the size of the matching list here, and settingsFromChoices writes the indexes
 * back as they are. The remaining functions turn a choice record into texts: lowercased codec and
 * size captions for a run, a summary line, and the speed caption with its factor. Because settings
 * hold positions rather than captions, the order of each list is part of what saved settings mean.
 */
#include "rules/ParamChoices.h"

#include "common/Settings.h"
#include "rules/NumberText.h"

namespace vidmaro {

namespace ParamItems {

// A stored VFormat is a position in this list, so inserting or reordering items shifts what
// existing saved settings select.
QStringList formats()
{
    return {QStringLiteral("VCD"),  QStringLiteral("DVD"),  QStringLiteral("3GP"), QStringLiteral("AVI"),
            QStringLiteral("FLV"),  QStringLiteral("iPod"), QStringLiteral("MKV"), QStringLiteral("MOV"),
            QStringLiteral("MP4"),  QStringLiteral("OGG"),  QStringLiteral("PSP"), QStringLiteral("RM10"),
            QStringLiteral("RM20"), QStringLiteral("SWF"),  QStringLiteral("WMV"), QStringLiteral("WebM"),
            QStringLiteral("M1V"),  QStringLiteral("M2V"),  QStringLiteral("AAC"), QStringLiteral("AC3"),
            QStringLiteral("MP2"),  QStringLiteral("MP3"),  QStringLiteral("WAV"), QStringLiteral("WMA")};
}

QStringList norms()
{
    return {QStringLiteral("Quelle"), QStringLiteral("PAL"), QStringLiteral("NTSC")};
}

QStringList aspectRatios()
{
    return {QStringLiteral("Quelle"), QStringLiteral("4:3"), QStringLiteral("16:9"), QStringLiteral("37:20"),
            QStringLiteral("47:20")};
}

QStringList frameSizes()
{
    return {QStringLiteral("Quelle"),
            QStringLiteral("2560x2048 - qXGa"),
            QStringLiteral("1920x1080 - FullHD"),
            QStringLiteral("1280x960   - HD"),
            QStringLiteral("1280x720   - HD"),
            QStringLiteral("720x576 - DVD"),
            QStringLiteral("640x480 - TV"),
            QStringLiteral("320x240 - Mobile")};
}

QStringList frameRates()
{
    return {QStringLiteral("Quelle"), QStringLiteral("10"), QStringLiteral("12"),
            QStringLiteral("15"),     QStringLiteral("24"), QStringLiteral("25"),
            QStringLiteral("30"),     QStringLiteral("50"), QStringLiteral("60")};
}

QStringList audioChannels()
{
    return {QStringLiteral("Quelle"), QStringLiteral("Mono"), QStringLiteral("Stereo"),
            QStringLiteral("Ohne")};
}

QStringList sampleRates()
{
    return {QStringLiteral("Quelle"), QStringLiteral("8000"), QStringLiteral("11025"),
            QStringLiteral("22050"), QStringLiteral("44100")};
}

QStringList videoCodecs()
{
    return {QStringLiteral("Quelle"), QStringLiteral("DivX"), QStringLiteral("XviD"), QStringLiteral("H264"),
            QStringLiteral("QSV")};
}

QStringList audioCodecs()
{
    return {QStringLiteral("Quelle"), QStringLiteral("AAC"), QStringLiteral("AC3"), QStringLiteral("FLAC"),
            QStringLiteral("MP3")};
}

QStringList priorities()
{
    return {QStringLiteral("Leerlauf"), QStringLiteral("Niedrig"), QStringLiteral("Gering"),
            QStringLiteral("Normal")};
}

QStringList videoBitRates()
{
    return {QStringLiteral("512"),  QStringLiteral("768"),  QStringLiteral("1024"), QStringLiteral("1536"),
            QStringLiteral("2048"), QStringLiteral("2560"), QStringLiteral("3072"), QStringLiteral("4096"),
            QStringLiteral("8192"), QStringLiteral("16384")};
}

QStringList audioBitRates()
{
    return {QStringLiteral("96"), QStringLiteral("128"), QStringLiteral("192")};
}

QStringList audioTracks()
{
    return {QStringLiteral("erste"), QStringLiteral("alle")};
}

QStringList subtitles()
{
    return {QStringLiteral("ohne"), QStringLiteral("übernehmen"), QStringLiteral("einbrennen")};
}

// Out-of-range indexes, including the -1 that clampItemIndex gives for "no item", yield an empty
// string rather than failing.
QString caption(const QStringList &items, int index)
{
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}

} // namespace ParamItems

// Same as chosenStreamParams, except that with the channel choice on the no-sound item the audio
// codec becomes a single blank instead of the lowercased caption.
ChosenStreamParams runStreamParams(const ParamChoices &c)
{
    ChosenStreamParams chosen = chosenStreamParams(c);
    if (c.audioChannels == ParamItems::ChannelsNone)
        chosen.audioCodec = QStringLiteral(" ");
    return chosen;
}

// Fields in order: video codec, audio codec, frame size, each caption lowercased, e.g. "H264"
// becomes "h264".
ChosenStreamParams chosenStreamParams(const ParamChoices &c)
{
    return {c.videoCodecCaption().toLower(), c.audioCodecCaption().toLower(), c.frameSizeCaption().toLower()};
}

QString paramFormatText(const ParamChoices &c)
{
    return QStringLiteral("lt. Einstellungs Formular = ") + c.formatCaption().toLower() +
           QStringLiteral(" / Codecs: ") + c.videoCodecCaption().toLower() + QStringLiteral(" / ") +
           c.audioCodecCaption().toLower() + QStringLiteral(" / Size: ") + c.frameSizeCaption().toLower();
}

// Positive positions step by 0.2 and negative ones by 0.1, e.g. 3 gives 1.6, 0 gives 1 and -3
// gives 0.7.
double shownSpeedFactor(int position)
{
    return position > 0 ? 1 + 0.2 * position : 1 + 0.1 * position;
}

// Position 0 reads "... = Original", above 0 "langsamer" and below 0 "schneller"; the factor text
// comes from numberText of shownSpeedFactor.
QString speedText(int position)
{
    const QString factor = numberText(shownSpeedFactor(position));
    if (position == 0)
        return QStringLiteral("Videospeed: ") + factor + QStringLiteral(" = Original");
    if (position > 0)
        return QStringLiteral("Videospeed: Original*") + factor + QStringLiteral(" = langsamer");
    return QStringLiteral("Videospeed: Original*") + factor + QStringLiteral(" = schneller");
}

// A negative stored value or an empty list gives -1, meaning no item is selected; a value past the
// end is pulled to the last item, e.g. 9 with 8 items gives 7.
int clampItemIndex(int stored, int itemCount)
{
    if (stored < 0 || itemCount <= 0)
        return -1;
    return stored >= itemCount ? itemCount - 1 : stored;
}

// Starts from current, so any field not read from the settings keeps its present value; list
// indexes are clamped, while bit rates, thread mode, task count, speedAudio and keepMetadata are
// copied unchecked.
ParamChoices choicesFromSettings(const ParamFrmSettings &s, const ParamChoices &current)
{
    using namespace ParamItems;
    ParamChoices c = current;
    c.format = clampItemIndex(s.VFormat, int(formats().size()));
    c.norm = clampItemIndex(s.VCDFormat, int(norms().size()));
    c.audioChannels = clampItemIndex(s.AudioFormat, int(audioChannels().size()));
    c.audioSampleRate = clampItemIndex(s.AudioRate, int(sampleRates().size()));
    c.frameSize = clampItemIndex(s.VideoSize, int(frameSizes().size()));
    c.frameRate = clampItemIndex(s.VideoFrRate, int(frameRates().size()));
    c.aspectRatio = clampItemIndex(s.VideoRatio, int(aspectRatios().size()));
    c.videoBitRate = s.VideoBitRate;
    c.videoCodec = clampItemIndex(s.VideoCodec, int(videoCodecs().size()));
    c.audioBitRate = s.AudioBitRate;
    c.audioCodec = clampItemIndex(s.AudioCodec, int(audioCodecs().size()));
    c.threadMode = s.ThreadMode;
    c.taskCount = s.TaskCount;
    c.priority = clampItemIndex(s.ThreadPriority, int(priorities().size()));
    c.speedAudio = s.SpeedAudio;
    c.keepMetadata = s.KeepMetadata;
    c.audioTracks = clampItemIndex(s.AudioTracks, int(audioTracks().size()));
    c.subtitles = clampItemIndex(s.Subtitles, int(subtitles().size()));
    // Speed is not part of the stored settings, so every load resets it to position 0, which is
    // factor 1.
    c.speed = 0;
    return c;
}

// Top, Left and New come from the caller, not from the choices. Indexes are written without
// clamping: a -1 stays -1 and clamps back to -1 on the next load. Speed is not written, so a round
// trip through the settings resets it.
ParamFrmSettings settingsFromChoices(const ParamChoices &c, int top, int left, bool isNew)
{
    ParamFrmSettings s;
    s.Top = top;
    s.Left = left;
    s.New = isNew;
    s.VFormat = c.format;
    s.VCDFormat = c.norm;
    s.AudioFormat = c.audioChannels;
    s.AudioRate = c.audioSampleRate;
    s.VideoSize = c.frameSize;
    s.VideoFrRate = c.frameRate;
    s.VideoRatio = c.aspectRatio;
    s.VideoBitRate = c.videoBitRate;
    s.VideoCodec = c.videoCodec;
    s.AudioBitRate = c.audioBitRate;
    s.AudioCodec = c.audioCodec;
    s.ThreadMode = c.threadMode;
    s.TaskCount = c.taskCount;
    s.ThreadPriority = c.priority;
    s.SpeedAudio = c.speedAudio;
    s.KeepMetadata = c.keepMetadata;
    s.AudioTracks = c.audioTracks;
    s.Subtitles = c.subtitles;
    return s;
}

} // namespace vidmaro
