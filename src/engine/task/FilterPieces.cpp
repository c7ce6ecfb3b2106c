/*
 * Builds, from a stream's plan, the list of filters that setupGraph links around the user's own
 * filter string, without touching a graph itself. The "before" pieces run first: turning the
 * picture upright, then the input's trim, then audio volume. The user's string follows, then the
 * "after" pieces: scale, the formats the encoder takes, and the output's trim. Once the encoder is
 * open, the output side pins its exact size and formats instead of listing everything the encoder
 * accepts. The helpers in the unnamed namespace turn numbers, lists and layouts into filter
 * argument text.
 */
#include "engine/task/FilterPieces.h"

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace vidmaro::engine::task {

namespace {

std::string fmtDouble(double v)
{
    char buf[64];
    // %.17g gives enough digits to read the same double back, so 0.5 gives "0.5" and π/2 gives
    // "1.5707963267948966".
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string joinList(const std::vector<std::string> &v)
{
    // '|' separates the values of format and aformat list options, so {"yuv420p","nv12"} gives
    // "yuv420p|nv12".
    std::string s;
    for (const auto &x : v) {
        if (!s.empty())
            s += '|';
        s += x;
    }
    return s;
}

std::string layoutText(const AVChannelLayout &l)
{
    char buf[256] = {0};
    av_channel_layout_describe(&l, buf, sizeof buf);
    return buf;
}

// The input's -ss and -t: the decoded frames start at 0 after the seek and last -t.
std::optional<FilterPiece> inputTrim(const FilterChainPlan &p)
{
    if (p.inputSeek == kNoTime && p.inputDuration == kNoTime)
        return std::nullopt;
    std::string t;
    if (p.inputSeek != kNoTime)
        t = "start=0";
    if (p.inputDuration != kNoTime)
        t += (t.empty() ? "" : ":") + std::string("duration=") + std::to_string(p.inputDuration) + "us";
    return FilterPiece{p.type == 'v' ? "trim" : "atrim", t};
}

// The picture formats for an encoder not opened yet: the one asked for (or the encoder's
// nearest when it does not take it), else every one the encoder takes.
std::vector<std::string> wantedPixFmts(const FilterChainPlan &p, std::vector<std::string> &warnings)
{
    std::vector<std::string> fmts;
    const auto &codecFmts = p.encoder.pixFmts;
    if (!p.pixFmt.empty()) {
        AVPixelFormat pf = av_get_pix_fmt(p.pixFmt.c_str());
        // An encoder that lists no formats takes the asked-for format as it is.
        if (!codecFmts.empty()) {
            bool ok = false;
            for (AVPixelFormat f : codecFmts)
                ok = ok || f == pf;
            if (!ok) {
                std::vector<AVPixelFormat> list = codecFmts;
                // The best-format search reads the list up to an AV_PIX_FMT_NONE end marker, so
                // one is appended to the copy.
                list.push_back(AV_PIX_FMT_NONE);
                const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(list.data(), pf, 0, nullptr);
                warnings.push_back("Incompatible pixel format '" + p.pixFmt + "' for codec '" + p.encoder.name +
                                   "', auto-selecting format '" + av_get_pix_fmt_name(best) + "'");
                pf = best;
            }
        }
        fmts.push_back(av_get_pix_fmt_name(pf));
    } else {
        for (AVPixelFormat f : codecFmts)
            fmts.push_back(av_get_pix_fmt_name(f));
    }
    return fmts;
}

std::string wantedSoundFormats(const FilterChainPlan &p)
{
    std::string a;
    if (!p.encoder.sampleFmts.empty()) {
        std::vector<std::string> v;
        for (AVSampleFormat f : p.encoder.sampleFmts)
            v.push_back(av_get_sample_fmt_name(f));
        a = "sample_fmts=" + joinList(v);
    }
    std::vector<std::string> rates;
    // An explicit -ar or -ac replaces the encoder's lists. For example, 2 channels becomes the
    // default layout "stereo", giving
    // "sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo".
    if (p.sampleRate > 0)
        rates.push_back(std::to_string(p.sampleRate));
    else
        for (int r : p.encoder.sampleRates)
            rates.push_back(std::to_string(r));
    if (!rates.empty())
        a += (a.empty() ? "" : ":") + std::string("sample_rates=") + joinList(rates);
    std::vector<std::string> layouts;
    if (p.channels > 0) {
        AVChannelLayout cl{};
        av_channel_layout_default(&cl, p.channels);
        layouts.push_back(layoutText(cl));
    } else {
        layouts = p.encoder.layouts;
    }
    if (!layouts.empty())
        a += (a.empty() ? "" : ":") + std::string("channel_layouts=") + joinList(layouts);
    return a;
}

} // namespace

EncoderFormats encoderFormats(const AVCodec *codec)
{
    EncoderFormats e;
    // With no codec, every list stays empty and the name is blank.
    if (!codec)
        return e;
    e.name = codec->name;
    // The codec's lists end in a marker (NONE, 0, or a layout with no channels) that is not
    // copied.
    if (codec->pix_fmts)
        for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            e.pixFmts.push_back(*p);
    if (codec->sample_fmts)
        for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            e.sampleFmts.push_back(*p);
    if (codec->supported_samplerates)
        for (const int *r = codec->supported_samplerates; *r; ++r)
            e.sampleRates.push_back(*r);
    if (codec->ch_layouts)
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
            e.layouts.push_back(layoutText(*l));
    return e;
}

std::vector<FilterPiece> uprightPieces(const std::array<int32_t, 9> &dm)
{
    // The matrix's angle is negated and rounded to whole degrees, then brought into [0, 360). The
    // 0.9/360 term sends an angle just under a full turn to just under 0: -90 becomes 270, and 359
    // becomes -1, which needs no rotation.
    double theta = -std::round(av_display_rotation_get(dm.data()));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0)
        return {{"transpose", dm[3] > 0 ? "cclock_flip" : "clock"}};
    if (std::fabs(theta - 180) < 1.0) {
        std::vector<FilterPiece> v;
        // At 180° the signs of dm[0] and dm[4] give the flips; both negative makes hflip then
        // vflip, and neither gives no piece.
        if (dm[0] < 0)
            v.push_back({"hflip", ""});
        if (dm[4] < 0)
            v.push_back({"vflip", ""});
        return v;
    }
    if (std::fabs(theta - 270) < 1.0)
        return {{"transpose", dm[3] < 0 ? "clock_flip" : "cclock"}};
    // Any other angle over 1° is rotated in radians, so 45° gives "0.78539816339744828".
    if (std::fabs(theta) > 1.0)
        return {{"rotate", fmtDouble(theta * M_PI / 180)}};
    return {};
}

FilterPieces listFilterPieces(const FilterChainPlan &p)
{
    FilterPieces r;
    const bool video = p.type == 'v';
    // Input side: upright, the input's trim, volume; then the user's filters.
    if (video && p.displayMatrix)
        r.before = uprightPieces(*p.displayMatrix);
    if (auto trim = inputTrim(p))
        r.before.push_back(*trim);
    // Volume counts 256 as unchanged, so 512 gives "volume=2" and 128 gives "volume=0.5".
    if (!video && p.volume != 256)
        r.before.push_back({"volume", fmtDouble(p.volume / 256.0)});
    r.user = p.userFilter;

    // Output side: size, the formats the encoder takes, output -ss and -t.
    if (video && p.width > 0)
        r.after.push_back({"scale", std::to_string(p.width) + ":" + std::to_string(p.height)});
    // With the encoder already open, its size is forced unless -s already asked for one, and its
    // single pixel format is pinned. This way a new input size after a rebuild still reaches the
    // encoder at the size it was opened with.
    if (p.opened && video) {
        if (p.width <= 0)
            r.after.push_back({"scale", std::to_string(p.opened->width) + ":" + std::to_string(p.opened->height)});
        r.after.push_back({"format", std::string("pix_fmts=") + av_get_pix_fmt_name(p.opened->pixFmt)});
    } else if (p.opened) {
        r.after.push_back({"aformat", std::string("sample_fmts=") + av_get_sample_fmt_name(p.opened->sampleFmt) +
                                          ":sample_rates=" + std::to_string(p.opened->sampleRate) +
                                          ":channel_layouts=" + p.opened->layout});
    } else if (video) {
        const std::vector<std::string> fmts = wantedPixFmts(p, r.warnings);
        if (!fmts.empty())
            r.after.push_back({"format", "pix_fmts=" + joinList(fmts)});
    } else {
        const std::string a = wantedSoundFormats(p);
        if (!a.empty())
            r.after.push_back({"aformat", a});
    }
    const char *trimName = video ? "trim" : "atrim";
    // The output seek trims to the start and then shifts timestamps back to 0: 5000000 gives
    // "start=5000000us" and "PTS-5/TB".
    if (p.outputSeek != kNoTime) {
        r.after.push_back({trimName, "start=" + std::to_string(p.outputSeek) + "us"});
        r.after.push_back({video ? "setpts" : "asetpts", "PTS-" + fmtDouble(double(p.outputSeek) / 1e6) + "/TB"});
    }
    // This trim comes after the shift, so -t counts from the output's new 0.
    if (p.outputDuration != kNoTime)
        r.after.push_back({trimName, "duration=" + std::to_string(p.outputDuration) + "us"});
    return r;
}

} // namespace vidmaro::engine::task
