/*
 * A fixed preset table plus the rules that turn a menu choice into parameter-window values.
 * findQuality looks a choice up by entry position and quality number, and presetChoiceExists and
 * presetFormatText are built on it. applyPresetChoice first sets the frame size, then applies the
 * per-entry format and encoder items from entrySettings, then the DVD norm and the reset for
 * quality 0. Last, it derives the run's stream texts from the result. presetNeedsNote is
 * independent of the table and decides only whether the next-video note is shown.
 */
#include "rules/PresetTable.h"

namespace vidmaro {

QString presetMenuHeading()
{
    return QStringLiteral("Wähle Videoformat");
}

// Built once on first use as a function-local static, so the returned reference stays valid for
// the whole run. Each entry's number equals its position, which findQuality relies on. Entry 9
// (VCD) has no qualities, so no choice exists for it. Qualities flagged true stay in the list and
// can still be applied from a stored choice.
const QList<PresetEntry> &presetEntries()
{
    // Hidden entries keep their numbers so that quality numbers match the items of the
    // parameter window's frame-size list.
    static const QList<PresetEntry> entries = {
        {0,
         QStringLiteral("AVI"),
         QStringLiteral("AVI Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("QSXGA 2560x2048            XVID/MP3"), false},
          {2, QStringLiteral("HD 1080p 1920x1080        XVID/MP3"), false},
          {3, QStringLiteral("HD 720p 1280x960            XVID/MP3"), false},
          {4, QStringLiteral("HD 720p 1280x720            XVID/MP3"), false},
          {5, QStringLiteral("DVD-Qualität 720x576       XVID/MP3"), false},
          {6, QStringLiteral("TV-Qualität 640x480          XVID/MP3"), false},
          {7, QStringLiteral("Mobile Qualität 320x240   XVID/MP3"), false}}},
        {1,
         QStringLiteral("MP4"),
         QStringLiteral("MP4 Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("QSXGA 2560x2048            H.264/AAC"), false},
          {2, QStringLiteral("HD 1080p 1920x1080        H.264/AAC"), false},
          {3, QStringLiteral("HD 720p 1280x960            H.264/AAC"), false},
          {4, QStringLiteral("HD 720p 1280x720            H.264/AAC"), false},
          {5, QStringLiteral("DVD-Qualität 720x576      H.264/AAC"), false},
          {6, QStringLiteral("TV-Qualität 640x480         H.264/AAC"), false},
          {7, QStringLiteral("Mobile Qualität 320x240  H.264/AAC"), false}}},
        {2,
         QStringLiteral("MKV"),
         QStringLiteral("MKV Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("QSXGA 2560x2048              LIBX264/AC3"), false},
          {2, QStringLiteral("HD 1080p 1920x1080          LIBX264/AC3"), false},
          {3, QStringLiteral("HD 720p 1280x960              LIBX264/AC3"), false},
          {4, QStringLiteral("HD 720p 1280x720              LIBX264/AC3"), false},
          {5, QStringLiteral("DVD-Qualität 720x576        LIBX264/AC3"), false},
          {6, QStringLiteral("TV-Qualität 640x480           LIBX264/AC3"), false},
          {7, QStringLiteral("Mobile Qualität 320x240   LIBX264/AC3"), false}}},
        {3,
         QStringLiteral("WMV"),
         QStringLiteral("MWV Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("4k 4096x2160         H.264/AAC"), true},
          {2, QStringLiteral("HD 1080p 1920x1080        WMV2/WMAV2"), false},
          {3, QStringLiteral("HD 720p 1280x960            WMV2/WMAV2"), false},
          {4, QStringLiteral("HD 720p 1280x720            WMV2/WMAV2"), false},
          {5, QStringLiteral("DVD-Qualität 720x576       WMV2/WMAV2"), false},
          {6, QStringLiteral("TV-Qualität 640x480          WMV2/WMAV2"), false},
          {7, QStringLiteral("Mobile Qualität 320x240   WMV2/WMAV2"), false}}},
        {4,
         QStringLiteral("3GP"),
         QStringLiteral("3GP Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("4k 4096x2160         H.264/AAC"), true},
          {2, QStringLiteral("HD 1080p 1920x1080        H.264/AAC"), false},
          {3, QStringLiteral("HD 720p 1280x950            H.264/AAC"), false},
          {4, QStringLiteral("HD 720p 1280x720            H.264/AAC"), false},
          {5, QStringLiteral("DVD-Qualität 720x576      H.264/AAC"), false},
          {6, QStringLiteral("TV-Qualität 640x480         H.264/AAC"), false},
          {7, QStringLiteral("Mobile Qualität 320x240  H.264/AAC"), false}}},
        {5,
         QStringLiteral("FLV"),
         QStringLiteral("FLV Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("QSXGA 2560x2048            H.264/AAC"), false},
          {2, QStringLiteral("HD 1080p 1920x1080        H.264/AAC"), false},
          {3, QStringLiteral("HD 720p 1280x960            H.264/AAC"), false},
          {4, QStringLiteral("HD 720p 1280x720            H.264/AAC"), false},
          {5, QStringLiteral("DVD-Qualität 720x576      H.264/AAC"), false},
          {6, QStringLiteral("TV-Qualität 640x480         H.264/AAC"), false},
          {7, QStringLiteral("Mobile Qualität 320x240  H.264/AAC"), false}}},
        {6,
         QStringLiteral("SWF"),
         QStringLiteral("SWF Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("4k 4096x2160         H.264/AAC"), true},
          {2, QStringLiteral("HD 1080p 1920x1080         FLV/MP3"), false},
          {3, QStringLiteral("HD 720p 1280x960             FLV/MP3"), false},
          {4, QStringLiteral("HD 720p 1280x720             FLV/MP3"), false},
          {5, QStringLiteral("DVD-Qualität 720x576       FLV/MP3"), false},
          {6, QStringLiteral("TV-Qualität 640x480          FLV/MP3"), false},
          {7, QStringLiteral("Mobile Qualität 320x240  FLV/MP3"), false}}},
        {7,
         QStringLiteral("MOV"),
         QStringLiteral("MOV Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("QSXGA 2560x2048            H.264/AAC"), false},
          {2, QStringLiteral("HD 1080p 1920x1080        H.264/AAC"), false},
          {3, QStringLiteral("HD 720p 1280x960            H.264/AAC"), false},
          {4, QStringLiteral("HD 720p 1280x720            H.264/AAC"), false},
          {5, QStringLiteral("DVD-Qualität 720x576      H.264/AAC"), false},
          {6, QStringLiteral("TV-Qualität 640x480         H.264/AAC"), false},
          {7, QStringLiteral("Mobile Qualität 320x240  H.264/AAC"), false}}},
        {8,
         QStringLiteral("DVD"),
         QStringLiteral("DVD Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo "), true},
          {1, QStringLiteral("DVD-Qualität PAL 720x576        PAL/PCMDV"), false},
          {2, QStringLiteral("DVD-Qualität NTSC 720x576   NTSC/PCMDV"), false}}},
        {9, QStringLiteral("VCD"), QStringLiteral("VOB Formate"), true, {}},
        {10,
         QStringLiteral("OGV"),
         QStringLiteral("OGV Formate"),
         false,
         {{0, QStringLiteral("Wie Originalvideo"), false},
          {1, QStringLiteral("4k 4096x2160 "), true},
          {2, QStringLiteral("HD 1080p 1920x1080      libvorbis/libtheora"), false},
          {3, QStringLiteral("HD 720p 1280x960          libvorbis/libtheora"), false},
          {4, QStringLiteral("HD 720p 1280x720          libvorbis/libtheora"), false},
          {5, QStringLiteral("DVD-Qualität 720x576    libvorbis/libtheora"), false},
          {6, QStringLiteral("TV-Qualität 640x480       libvorbis/libtheora"), false},
          {7, QStringLiteral("Mobile Qualität 320x240   libvorbis/libtheora"), false}}},

    };
    return entries;
}

namespace {

// Picks the entry by its position in the list, not by its number field. A negative or too-large
// entry, or an entry without that quality number, gives null. The returned pointer points into the
// static table and stays valid.
const PresetQuality *findQuality(int formatIndex, int sizeIndex)
{
    const QList<PresetEntry> &entries = presetEntries();
    if (formatIndex < 0 || formatIndex >= entries.size())
        return nullptr;
    for (const PresetQuality &q : entries.at(formatIndex).qualities)
        if (q.number == sizeIndex)
            return &q;
    return nullptr;
}

// Item numbers of grpFormats, grpVideoCodec and grpAudioCodec per entry; -1 leaves the choice
// as it is. Entry 9 (VCD) has no qualities and is never applied.
struct EntrySettings {
    int format;
    int videoCodec;
    int audioCodec;
};

// Entry 9 and any number outside the table fall to the default, which changes none of the three
// items.
EntrySettings entrySettings(int formatIndex)
{
    switch (formatIndex) {
    case 0:
        return {3, 2, 4}; // AVI: XviD / MP3
    case 1:
        return {8, 3, 1}; // MP4: H264 / AAC
    case 2:
        return {6, 3, 2}; // MKV: H264 / AC3
    case 3:
        return {14, -1, -1}; // WMV
    case 4:
        return {2, 3, 1}; // 3GP: H264 / AAC
    case 5:
        return {4, 3, 1}; // FLV: H264 / AAC
    case 6:
        return {13, -1, 4}; // SWF: MP3
    case 7:
        return {7, 3, 1}; // MOV: H264 / AAC
    case 8:
        return {1, -1, -1}; // DVD
    case 10:
        return {9, -1, -1}; // OGV -> OGG
    default:
        return {-1, -1, -1};
    }
}

} // namespace

// Hidden qualities count as existing, so a stored choice naming one is still accepted.
bool presetChoiceExists(int formatIndex, int sizeIndex)
{
    return findQuality(formatIndex, sizeIndex) != nullptr;
}

// Gives an empty text for a choice that does not exist. For (1, 4) it gives "MP4 - " followed by
// that quality's title, blanks included.
QString presetFormatText(int formatIndex, int sizeIndex)
{
    const PresetQuality *q = findQuality(formatIndex, sizeIndex);
    if (!q)
        return QString();
    return presetEntries().at(formatIndex).caption + QStringLiteral(" - ") + q->title;
}

QString presetNextVideoNote()
{
    return QStringLiteral("Das neue Format wird erst beim nächsten Video aktiv !");
}

bool presetNeedsNote(int formatIndex, int sizeIndex, int lastFormatIndex, int lastSizeIndex,
                     bool encoderHasTasks)
{
    // All three must hold: tasks are waiting and both the format and the quality differ. From (1,
    // 2), the choice (1, 4) shows no note because the format is the same, while (2, 4) does show
    // it.
    return encoderHasTasks && formatIndex != lastFormatIndex && sizeIndex != lastSizeIndex;
}

PresetOutcome applyPresetChoice(ParamChoices &c, int formatIndex, int sizeIndex)
{
    PresetOutcome out;
    // Computed before any change to c. For a choice that does not exist it is empty, yet the steps
    // below still change c, which is why callers must check first.
    out.formatText = presetFormatText(formatIndex, sizeIndex);

    // Frame size: the quality number is the item number, except DVD and OGV, whose qualities
    // all give the DVD size.
    if (sizeIndex == 0)
        c.frameSize = 0;
    else if (formatIndex >= 0 && formatIndex <= 7)
        c.frameSize = sizeIndex;
    else if (formatIndex == 8 || formatIndex == 10)
        c.frameSize = ParamItems::FrameSizeDvd;

    // Runs after the frame size is set. Item numbers of -1 leave the current encoder or format in
    // place; for example, WMV keeps whatever encoders were chosen.
    const EntrySettings e = entrySettings(formatIndex);
    if (e.format >= 0)
        c.format = e.format;
    if (e.videoCodec >= 0)
        c.videoCodec = e.videoCodec;
    if (e.audioCodec >= 0)
        c.audioCodec = e.audioCodec;
    // The DVD norm item equals the quality number: quality 1 (PAL) sets norm 1 and quality 2
    // (NTSC) sets norm 2.
    if (formatIndex == 8)
        c.norm = sizeIndex;

    // Runs after entrySettings, so for quality 0 it overrides the encoders just set. For example,
    // (1, 0) sets format 8 but encoders 0. Audio channels are otherwise left alone, so an earlier
    // "Ohne" survives any other choice.
    if (sizeIndex == 0) {
        c.videoCodec = 0;
        c.audioCodec = 0;
        c.frameSize = 0;
        c.frameRate = 0;
        c.audioChannels = 0;
        c.audioSampleRate = 0;
        c.aspectRatio = 0;
    }
    c.speed = 0;

    // Taken after every change, so the texts describe the new values; with audio channels "Ohne"
    // the audio text is " ".
    out.chosen = runStreamParams(c);
    return out;
}

} // namespace vidmaro
