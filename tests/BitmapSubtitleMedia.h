#pragma once
// A recording with a subtitle drawn as pictures (DVD subtitles, as DVB and Blu-ray ones are), which
// the ffmpeg tool cannot draw from text: the cues are encoded here with the library's "dvdsub"
// encoder into an MKV of their own, then the tool puts them beside the TV recording's picture and
// sound. Made once into the test data folder.

#include "StreamMedia.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace bitmapmedia {

// Two cues as a white 64x16 block on 320x240: 0.5 .. 1.5 s and 2.0 .. 3.5 s.
inline bool writeCues(const QString &path)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec)
        return false;
    AVFormatContext *oc = nullptr;
    const QByteArray name = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&oc, nullptr, "matroska", name.constData()) < 0)
        return false;
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> ocOwner(oc, avformat_free_context);
    AVCodecContext *enc = avcodec_alloc_context3(codec);
    const std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> encOwner(&enc, avcodec_free_context);
    if (!enc)
        return false;
    enc->time_base = AV_TIME_BASE_Q;
    enc->width = 320;
    enc->height = 240;
    if (avcodec_open2(enc, codec, nullptr) < 0)
        return false;
    AVStream *st = avformat_new_stream(oc, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc) < 0)
        return false;
    st->time_base = {1, 1000};
    av_dict_set(&st->metadata, "language", "deu", 0);
    if (avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    bool ok = avformat_write_header(oc, nullptr) >= 0;
    const int w = 64, h = 16;
    std::vector<uint8_t> pixels(size_t(w * h), 1); // colour 1 of the palette: white
    uint32_t palette[4] = {0x00000000u, 0xffffffffu, 0xff000000u, 0xff808080u};
    const int64_t cues[][2] = {{500, 1500}, {2000, 3500}};
    std::vector<uint8_t> buf(1 << 16);
    for (const auto &c : cues) {
        if (!ok)
            break;
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_BITMAP;
        rect.x = (320 - w) / 2;
        rect.y = 240 - h - 16;
        rect.w = w;
        rect.h = h;
        rect.nb_colors = 4;
        rect.data[0] = pixels.data();
        rect.linesize[0] = w;
        rect.data[1] = reinterpret_cast<uint8_t *>(palette);
        rect.linesize[1] = 4 * 4;
        AVSubtitleRect *rects[1] = {&rect};
        AVSubtitle sub{};
        sub.num_rects = 1;
        sub.rects = rects;
        sub.start_display_time = 0;
        sub.end_display_time = uint32_t(c[1] - c[0]);
        sub.pts = c[0] * 1000;
        const int size = avcodec_encode_subtitle(enc, buf.data(), int(buf.size()), &sub);
        AVPacket *pkt = av_packet_alloc();
        ok = size > 0 && pkt && av_new_packet(pkt, size) >= 0;
        if (ok) {
            memcpy(pkt->data, buf.data(), size_t(size));
            pkt->stream_index = st->index;
            pkt->pts = pkt->dts = av_rescale_q(c[0], {1, 1000}, st->time_base);
            pkt->duration = av_rescale_q(c[1] - c[0], {1, 1000}, st->time_base);
            ok = av_interleaved_write_frame(oc, pkt) >= 0;
        }
        av_packet_free(&pkt);
    }
    ok = ok && av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    return ok;
}

// The TV recording's picture and German sound with the DVD subtitle as #0:2 (deu).
inline QString recording()
{
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("streams_bitmap.mkv"));
    if (QFileInfo(path).size() > 0)
        return path;
    const QString cues = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("streams_bitmap_cues.mkv"));
    const QString tv = streammedia::tvRecording();
    if (tv.isEmpty() || !writeCues(cues))
        return {};
    return testmedia::fixture(QStringLiteral("streams_bitmap.mkv"),
                              {"-i", tv, "-i", cues, "-map", "0:0", "-map", "0:1", "-map", "1:0", "-c", "copy"});
}

} // namespace bitmapmedia
