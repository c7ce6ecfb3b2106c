#pragma once
// The streams of a source as the windows and the option builder see them: what kind, which codec,
// which language; read once from the file when a job is added or opened.

#include <QString>
#include <QVector>

struct AVFormatContext;

namespace vidmaro::engine::media {

struct SourceTrack {
    int index = -1;   // stream number in the source file ("#0:N")
    char type = 'd';  // 'v' picture, 'a' sound, 's' subtitle, 'd' anything else
    QString codec;    // FFmpeg's codec name: "ac3", "subrip", "hdmv_pgs_subtitle"
    QString language; // the stream's language tag ("deu"), empty when it has none or "und"
    QString title;    // the stream's title tag, empty when none
    int channels = 0; // sound
    bool bitmapSubtitle = false; // a subtitle drawn as pictures (DVB, PGS, VobSub)
    bool cover = false;          // an attached picture (cover art), not a moving picture
    bool isDefault = false;      // the stream's default disposition
};
using SourceTracks = QVector<SourceTrack>;

// The streams of an opened input, in file order.
SourceTracks tracksOf(const AVFormatContext *ic);
// Opens the file (as the decoder does) and lists its streams; empty when it cannot be opened.
SourceTracks probeTracks(const QString &fileName);

// How many of the type the source has (covers do not count as pictures).
int countTracks(const SourceTracks &tracks, char type);

} // namespace vidmaro::engine::media
