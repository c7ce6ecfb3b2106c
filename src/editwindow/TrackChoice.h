#pragma once
// The sound and subtitle tracks of the source, one tick each: a job keeps the tracks left
// ticked. Pictures and covers are not offered (the output's picture is the first one, covers
// go where the format holds them). The short texts name a track as the job list shows it.

#include "engine/media/Tracks.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QVector>

class QCheckBox;
class QGridLayout;
class QLabel;

namespace vidmaro {

// Readable short codec names: "AC3", "AAC", "E-AC3", "Opus", "PCM"; subtitles "SRT", "ASS",
// "SSA", "WebVTT", "TX3G" (MP4 text), bitmap ones "PGS", "DVB", "VobSub"; other names upper case.
QString trackCodecText(const engine::media::SourceTrack &t);
// Sound channels: "mono", "2.0", "5.1", "7.1", else "N ch"; empty when unknown (0).
QString channelsText(int channels);
// "deu AC3 5.1", "eng AAC 2.0", "deu SRT", "PGS": language (when tagged), codec, channels.
QString trackLabel(const engine::media::SourceTrack &t);
// The tracks a user can tick: sound and subtitles, in file order.
bool isChoosableTrack(const engine::media::SourceTrack &t);

class TrackChoice : public QGroupBox {
    Q_OBJECT
public:
    explicit TrackChoice(QWidget *parent = nullptr);

    // Another source: its tracks, every one ticked.
    void setTracks(const engine::media::SourceTracks &tracks);
    const engine::media::SourceTracks &tracks() const { return FTracks; }

    // The stream numbers of the unticked tracks, ascending.
    QVector<int> untickedTracks() const;
    // Ticks every track but these; numbers of no choosable track are ignored.
    void setUntickedTracks(const QVector<int> &unticked);

    // The tick of stream number `index`; null when it has none.
    QCheckBox *box(int index) const;

    // Ticks side by side in a line; more go on into the next line, so that a recording with
    // many tracks makes the window no wider.
    static constexpr int kTicksPerLine = 2;

signals:
    void changed();

private:
    engine::media::SourceTracks FTracks;
    QList<QCheckBox *> FBoxes; // in file order, each with its stream number as property "stream"
    QLabel *FSoundLabel;
    QLabel *FSubtitleLabel;
    QGridLayout *FSoundTicks;
    QGridLayout *FSubtitleTicks;
};

} // namespace vidmaro
