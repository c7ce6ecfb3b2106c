#pragma once
// The output parameter window's choices as plain values: the item tables of its groups and one
// snapshot of every control. The window, the format presets and the option builder all work on
// this struct, so the rules can be tested without widgets.

#include <QString>
#include <QStringList>

namespace vidmaro {

struct ParamFrmSettings;

namespace ParamItems {
// Item texts exactly as the window shows them (runs of blanks included).
QStringList formats();       // grpFormats, 24 items
QStringList norms();         // grpNorm
QStringList aspectRatios();  // grpAspectRatio
QStringList frameSizes();    // cboFrameSize
QStringList frameRates();    // grpFrameRate
QStringList audioChannels(); // grpAudioChannels
QStringList sampleRates();   // grpAudioSampleRate
QStringList videoCodecs();   // grpVideoCodec
QStringList audioCodecs();   // grpAudioCodec
QStringList priorities();    // grpPriority
QStringList videoBitRates(); // list of edtVideoBitRate
QStringList audioBitRates(); // list of edtAudioBitRate
QStringList audioTracks();   // grpAudioTracks: "erste", "alle"
QStringList subtitles();     // grpSubtitles: "ohne", "übernehmen", "einbrennen"

// Item numbers the other parts refer to.
inline constexpr int FormatDvd = 1;
inline constexpr int FormatMp4 = 8;
inline constexpr int ChannelsNone = 3; // "Ohne"
inline constexpr int FrameSizeDvd = 5; // "720x576 - DVD"
inline constexpr int AudioTracksFirst = 0; // "erste": only the first sound track
inline constexpr int AudioTracksAll = 1;   // "alle"
inline constexpr int SubtitlesNone = 0;    // "ohne"
inline constexpr int SubtitlesKeep = 1;    // "übernehmen": kept as streams where the format holds them
inline constexpr int SubtitlesBurn = 2;    // "einbrennen": drawn into the picture

// The item's text, or "" for -1 (nothing selected) and any other number outside the list.
QString caption(const QStringList &items, int index);
} // namespace ParamItems

// Speed track bar range.
inline constexpr int SpeedMin = -9;
inline constexpr int SpeedMax = 15;

struct ParamChoices {
    // Item numbers count from 0; -1 means nothing is selected.
    int format = ParamItems::FormatMp4;
    int norm = 1;
    int aspectRatio = 0;
    int frameSize = 0;
    int frameRate = 0;
    bool volumeChecked = false;
    QString volumeText = QStringLiteral("256");
    int audioChannels = 0;
    int audioSampleRate = 0;
    int videoCodec = 0;
    int audioCodec = 0;
    QString videoBitRate = QStringLiteral("2048");
    QString audioBitRate = QStringLiteral("128");
    int speed = 0;
    bool speedAudio = false; // "Ton anpassen": the sound follows the speed, pitch kept
    bool keepMetadata = true; // "Metadaten übernehmen": tags and chapters of the source stay
    int audioTracks = ParamItems::AudioTracksAll; // "Tonspuren"
    int subtitles = ParamItems::SubtitlesKeep;    // "Untertitel"
    // Which subtitle "einbrennen" draws: its number among the source's subtitle streams (0 = the
    // first), or -1 for the first text subtitle. Not in the window; the command line sets it.
    int burnSubtitle = -1;
    bool threadMode = true;
    int taskCount = 1;
    int priority = 3;

    bool operator==(const ParamChoices &) const = default;

    QString formatCaption() const { return ParamItems::caption(ParamItems::formats(), format); }
    QString normCaption() const { return ParamItems::caption(ParamItems::norms(), norm); }
    QString frameSizeCaption() const { return ParamItems::caption(ParamItems::frameSizes(), frameSize); }
    QString videoCodecCaption() const { return ParamItems::caption(ParamItems::videoCodecs(), videoCodec); }
    QString audioCodecCaption() const { return ParamItems::caption(ParamItems::audioCodecs(), audioCodec); }
};

// The three program-wide texts the conversion run compares with the probed source.
struct ChosenStreamParams {
    QString videoCodec;
    QString audioCodec;
    QString frameSize;
    bool operator==(const ChosenStreamParams &) const = default;
};

// What the window stores when the user changes format, size or an encoder: the lower-case
// captions of the encoder and frame-size choices.
ChosenStreamParams chosenStreamParams(const ParamChoices &c);
// The same texts as a run compares them: with the sound switched off ("ohne") no encoder is
// named (" "), so no stream copy check asks about the sound.
ChosenStreamParams runStreamParams(const ParamChoices &c);

// Text for the main window's format field after a change in the parameter window, e.g.
// "lt. Einstellungs Formular = mkv / Codecs: h264 / ac3 / Size: 1920x1080 - fullhd".
QString paramFormatText(const ParamChoices &c);

// Playback time factor shown by the window: 1 + 0.2 p above 0, 1 + 0.1 p otherwise.
double shownSpeedFactor(int position);
// "Videospeed: 1 = Original", "Videospeed: Original*1.4 = langsamer", ... for Label1.
QString speedText(int position);

// An item number read from the settings: beyond the last item selects the last item, negative
// numbers select none (-1).
int clampItemIndex(int stored, int itemCount);

// Section "ParamFrm" to the window's choices: item numbers beyond the last item select the
// last, negative ones none; the volume (never stored) comes from `current`; the speed is 0.
ParamChoices choicesFromSettings(const ParamFrmSettings &s, const ParamChoices &current);
// The window's choices and position into section "ParamFrm".
ParamFrmSettings settingsFromChoices(const ParamChoices &c, int top, int left, bool isNew);

} // namespace vidmaro
