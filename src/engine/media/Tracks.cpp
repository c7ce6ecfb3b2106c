/*
 * Lists an input's streams as SourceTrack values in file order, and counts them by kind. tracksOf
 * reads each stream's codec parameters, its language and title tags and its disposition.
 * probeTracks opens the file through MediaInput, and the input is closed when it goes out of
 * scope, after the list has been built from its context.
 */
#include "engine/media/Tracks.h"

#include "engine/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vidmaro::engine::media {

namespace {

QString tag(const AVDictionary *d, const char *key)
{
    // Flags 0 return the first entry whose key matches, without regard to case.
    const AVDictionaryEntry *e = av_dict_get(d, key, nullptr, 0);
    return e ? QString::fromUtf8(e->value) : QString();
}

} // namespace

SourceTracks tracksOf(const AVFormatContext *ic)
{
    SourceTracks out;
    if (!ic)
        return out;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream *st = ic->streams[i];
        const AVCodecParameters *par = st->codecpar;
        SourceTrack t;
        t.index = int(i);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO: t.type = 'v'; break;
        case AVMEDIA_TYPE_AUDIO: t.type = 'a'; break;
        case AVMEDIA_TYPE_SUBTITLE: t.type = 's'; break;
        default: t.type = 'd'; break;
        }
        t.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        t.language = tag(st->metadata, "language");
        // "und" is the undetermined-language tag, so it is treated the same as having no tag.
        if (t.language == QLatin1String("und"))
            t.language.clear();
        t.title = tag(st->metadata, "title");
        t.channels = t.type == 'a' ? par->ch_layout.nb_channels : 0;
        const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
        // An unknown codec id has no descriptor, and such a stream is never marked as a bitmap
        // subtitle.
        t.bitmapSubtitle = t.type == 's' && desc && (desc->props & AV_CODEC_PROP_BITMAP_SUB);
        t.cover = t.type == 'v' && (st->disposition & AV_DISPOSITION_ATTACHED_PIC);
        t.isDefault = st->disposition & AV_DISPOSITION_DEFAULT;
        out.push_back(t);
    }
    return out;
}

SourceTracks probeTracks(const QString &fileName)
{
    MediaInput in;
    if (!in.open(fileName, QByteArray()))
        return {};
    return tracksOf(in.context());
}

int countTracks(const SourceTracks &tracks, char type)
{
    int n = 0;
    for (const SourceTrack &t : tracks)
        n += t.type == type && !t.cover;
    return n;
}

} // namespace vidmaro::engine::media
