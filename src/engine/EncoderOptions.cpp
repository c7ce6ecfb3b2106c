/*
 * Parses option text written for the command-line tool into InputSettings and OutputSettings. The
 * text is split into pieces and walked option by option. Options the engine handles itself fill
 * fields; the rest are checked against FFmpeg's codec, format, scaler and resampler option tables
 * and kept, with their stream specifier, in OptionDicts. "-target" expands into more pieces that
 * the same walker parses one level deeper. codecOptionsFor later picks out of such a dictionary
 * the entries that fit one stream and one codec, and returns them as an AVDictionary.
 */
#include "engine/EncoderOptions.h"

#include "engine/OptionText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vidmaro::engine {

void OptionDict::set(const std::string &key, const std::string &value)
{
    // Keys are unique and kept in first-insertion order. Setting "b:v" to 1M and then to 2M leaves
    // one entry, at its first place, holding 2M.
    for (auto &item : items) {
        if (item.first == key) {
            item.second = value; // the later one wins, as on a command line
            return;
        }
    }
    items.emplace_back(key, value);
}

const std::string *OptionDict::find(const std::string &key) const
{
    // Keys match exactly, so "b" and "b:v" are different entries. Returns null when the key is
    // absent.
    for (const auto &item : items)
        if (item.first == key)
            return &item.second;
    return nullptr;
}

namespace {

struct Name {
    std::string base; // before the first ':'
    std::string specifier; // after it, empty when none
};

Name splitName(const std::string &name)
{
    // Only the first colon splits: "b:v:1" gives base "b" and specifier "v:1".
    const auto colon = name.find(':');
    if (colon == std::string::npos)
        return {name, {}};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

// The index of a "v:N", "a:N" or "s:N" specifier, -1 when it names none.
long specIndex(const std::string &specifier)
{
    // The type letter is not checked here; callers pair this with specType. "a:1" gives 1, while
    // "a", "a:" and "a:x" give -1.
    if (specifier.size() < 3 || specifier[1] != ':')
        return -1;
    const std::string digits = specifier.substr(2);
    // At most nine digits keeps stol within a long: "a:1234567890" gives -1.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(digits);
}

// 'v', 'a', 's' or 0 for "all streams"; -1 for a specifier the engine does not know.
int specType(const std::string &specifier)
{
    // An empty specifier means all streams. "V" is folded to 'v', and "a" or "s:2" give their
    // letter. A bare number such as "0", or "vx", gives -1.
    if (specifier.empty())
        return 0;
    const char c = specifier[0];
    if ((c == 'v' || c == 'a' || c == 's' || c == 'V') && (specifier.size() == 1 || specifier[1] == ':'))
        return c == 'V' ? 'v' : c;
    return -1;
}

bool parseTime(const std::string &opt, const std::string &value, int64_t *out, std::string *error)
{
    int64_t us = 0;
    // Read as a duration in microseconds: "90" and "1:30" both give 90000000.
    if (av_parse_time(&us, value.c_str(), 1) < 0) {
        *error = "Invalid duration for " + opt + ": " + value;
        return false;
    }
    *out = us;
    return true;
}

bool parseInt(const std::string &opt, const std::string &value, long min, long max, int *out,
              std::string *error)
{
    char *end = nullptr;
    errno = 0;
    // Parsed as a double, so "1e3" or "2.0" pass as whole numbers while "2.5" fails the last test.
    // For -ar, "1e3" gives 1000.
    const double v = std::strtod(value.c_str(), &end);
    // Written so that NaN fails the range test before it reaches the conversion.
    if (value.empty() || *end != '\0' || errno != 0 || !(v >= double(min) && v <= double(max)) ||
        v != double(long(v))) {
        *error = "Invalid value '" + value + "' for option '" + opt + "'";
        return false;
    }
    *out = int(v);
    return true;
}

bool parseRate(const std::string &opt, const std::string &value, AVRational *out,
               std::string *error)
{
    // A value that FFmpeg parses to a zero or negative rate is still refused. "30000/1001" passes.
    if (av_parse_video_rate(out, value.c_str()) < 0 || out->num <= 0 || out->den <= 0) {
        *error = "Invalid frame rate value for option '" + opt + "': " + value;
        return false;
    }
    return true;
}

bool parseSize(const std::string &opt, const std::string &value, int *w, int *h,
               std::string *error)
{
    if (av_parse_video_size(w, h, value.c_str()) < 0) {
        *error = "Invalid frame size for option '" + opt + "': " + value;
        return false;
    }
    return true;
}

bool checkPixFmt(const std::string &value, std::string *error)
{
    // Only the name is checked here; callers keep the value as text.
    if (av_get_pix_fmt(value.c_str()) == AV_PIX_FMT_NONE) {
        *error = "Unknown pixel format requested: " + value;
        return false;
    }
    return true;
}

bool parseTag(const std::string &value, uint32_t *tag)
{
    char *end = nullptr;
    // A number in any base strtoul reads, e.g. decimal or 0x-prefixed, is taken as the tag itself.
    // Otherwise one to four characters are packed with MKTAG.
    const unsigned long n = std::strtoul(value.c_str(), &end, 0);
    if (!value.empty() && *end == '\0') {
        *tag = uint32_t(n);
        return true;
    }
    if (value.size() > 4 || value.empty())
        return false;
    char c[4] = {' ', ' ', ' ', ' '}; // shorter tags are padded with blanks, as the tool does
    for (size_t i = 0; i < value.size(); ++i)
        c[i] = value[i];
    *tag = MKTAG(c[0], c[1], c[2], c[3]);
    return true;
}

// An option the engine does not handle itself: codec, format, scaler or resampler option as the
// tool looks them up. False when nothing knows it.
bool genericOption(const std::string &name, const std::string &value, OptionDict *codec,
                   OptionDict *format, OptionDict *sws, OptionDict *swr)
{
    // Lookups use the base name, but the full name with its specifier is stored. codecOptionsFor
    // later uses that specifier to choose streams.
    const Name n = splitName(name);
    if (n.base.empty())
        return false;
    const AVClass *cc = avcodec_get_class();
    const AVClass *fc = avformat_get_class();
    const AVClass *sc = sws_get_class();
    const AVClass *rc = swr_get_class();
    const int deep = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
    bool found = false;
    const char first = n.base[0];
    // A type letter in front of a codec option name is also accepted, looked up without the
    // letter; codecOptionsFor strips the letter again when the stream's type matches.
    if (av_opt_find(&cc, n.base.c_str(), nullptr, 0, deep) ||
        ((first == 'v' || first == 'a' || first == 's') && n.base.size() > 1 &&
         av_opt_find(&cc, n.base.c_str() + 1, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))) {
        codec->set(name, value);
        found = true;
    }
    // The format table is searched even after a codec hit, so a name both know goes into both
    // dictionaries. Scaler and resampler are tried only when neither knew the name and their
    // dictionary is given; input parsing passes null.
    if (av_opt_find(&fc, n.base.c_str(), nullptr, 0, deep)) {
        format->set(name, value);
        found = true;
    }
    if (!found && sws && av_opt_find(&sc, n.base.c_str(), nullptr, 0, deep)) {
        sws->set(name, value);
        found = true;
    }
    if (!found && swr && av_opt_find(&rc, n.base.c_str(), nullptr, 0, deep)) {
        swr->set(name, value);
        found = true;
    }
    return found;
}

// Options that take no value.
bool isFlagOption(const std::string &base)
{
    // The walkers take no value after these. Flags without a setting of their own, such as "y" or
    // "nostdin", are accepted and have no effect.
    static const char *const flags[] = {"re", "vn", "an", "sn", "dn", "y", "n", "shortest",
                                        "hide_banner", "nostdin", "nostats"};
    for (const char *f : flags)
        if (base == f)
            return true;
    return false;
}

// Pieces the tool puts in place of "-target"; norm is 'p' (PAL), 'n' (NTSC) or 'f' (film).
// The tool sets the codec and muxer settings of a target only as defaults (options the user
// gives win whatever their place), and the others (-c, -f, -s, -r, -pix_fmt, -ar, -ac) in place.
bool targetPieces(const std::string &arg, const TargetContext &ctx, std::vector<std::string> *out,
                  std::vector<std::string> *defaults, int64_t *preload, std::string *error)
{
    char norm = 0;
    std::string kind = arg;
    // rfind with start 0 is a prefix test. A bare "dvd" leaves norm at 0 and falls to the guess
    // below.
    if (arg.rfind("pal-", 0) == 0) {
        norm = 'p';
        kind = arg.substr(4);
    } else if (arg.rfind("ntsc-", 0) == 0) {
        norm = 'n';
        kind = arg.substr(5);
    } else if (arg.rfind("film-", 0) == 0) {
        norm = 'f';
        kind = arg.substr(5);
    }
    if (kind != "vcd" && kind != "svcd" && kind != "dvd") {
        *error = "Unknown target: " + arg;
        return false;
    }
    if (!norm) {
        // Guess from the source as the tool does: 25 fps is PAL, 29.97 or 23.976 fps NTSC.
        const AVRational tb = ctx.videoTimeBase;
        if (tb.num > 0 && tb.den > 0) {
            // den·1000/num, truncated. A time base of 1/25 gives 25000 (PAL); 1001/30000 gives
            // 29970 and 1001/24000 gives 23976 (NTSC). 1/90000 matches neither, so the call fails.
            const int64_t milli = int64_t(tb.den) * 1000 / tb.num;
            if (milli == 25000)
                norm = 'p';
            else if (milli == 29970 || milli == 23976)
                norm = 'n';
        }
        if (!norm) {
            *error = "Could not determine norm (PAL/NTSC/NTSC-Film) for target. Please prefix "
                     "target with \"pal-\", \"ntsc-\" or \"film-\", or set a framerate with "
                     "\"-r xxx\".";
            return false;
        }
    }
    const bool pal = norm == 'p';
    const std::string rate = pal ? "25" : (norm == 'f' ? "24000/1001" : "30000/1001");
    const std::string gop = pal ? "15" : "18";
    if (kind == "vcd") {
        *out = {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "vcd", "-s", pal ? "352x288" : "352x240",
                "-r", rate, "-pix_fmt", "yuv420p", "-ar", "44100", "-ac", "2"};
        *defaults = {"-g", gop, "-b:v", "1150000", "-maxrate:v", "1150000", "-minrate:v", "1150000",
                     "-bufsize:v", "327680", "-b:a", "224000", "-packetsize", "2324", "-muxrate",
                     "1411200"};
        *preload = int64_t((36000 + 3 * 1200) / 90000.0 * 1000000);
    } else if (kind == "svcd") {
        *out = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "svcd", "-s", pal ? "480x576" : "480x480",
                "-r", rate, "-pix_fmt", "yuv420p", "-ar", "44100"};
        *defaults = {"-g", gop, "-b:v", "2040000", "-maxrate:v", "2516000", "-minrate:v", "0",
                     "-bufsize:v", "1835008", "-scan_offset", "1", "-b:a", "224000", "-packetsize",
                     "2324"};
    } else {
        *out = {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "dvd", "-s", pal ? "720x576" : "720x480",
                "-r", rate, "-pix_fmt", "yuv420p", "-ar", "48000"};
        *defaults = {"-g", gop, "-b:v", "6000000", "-maxrate:v", "9000000", "-minrate:v", "0",
                     "-bufsize:v", "1835008", "-packetsize", "2048", "-muxrate", "10080000", "-b:a",
                     "448000"};
    }
    return true;
}

bool needValue(const std::vector<std::string> &pieces, size_t i, std::string *error)
{
    // The error names the option without its dash: a trailing "-c:v" gives "Missing argument for
    // option 'c:v'".
    if (i + 1 >= pieces.size()) {
        *error = "Missing argument for option '" + pieces[i].substr(1) + "'";
        return false;
    }
    return true;
}

// "-metadata[:which] key=value" as the tool reads it: which is empty or "g" (the file), "s" or
// "s:<stream specifier>" (streams).
bool parseMetadataOption(const std::string &name, const std::string &specifier, const std::string &value,
                         MetadataTag *tag, std::string *error)
{
    // Examples: "-metadata:s title=x" tags all streams, "s:1" tags stream 1, "s:a" tags every
    // audio stream, "s:a:0" tags the first audio stream. "s:x" and "s:a:x" are refused.
    if (specifier.empty() || specifier == "g") {
        tag->target = 'g';
    } else if (specifier == "s" || specifier.rfind("s:", 0) == 0) {
        tag->target = 's';
        tag->streams = specifier.size() > 2 ? specifier.substr(2) : std::string();
        const std::string &sp = tag->streams;
        const bool number = !sp.empty() && sp.size() <= 9 && sp.find_first_not_of("0123456789") == std::string::npos;
        if (!sp.empty() && !number && specType(sp) <= 0) {
            *error = "Stream specifier '" + sp + "' in option '" + name + "' is not supported";
            return false;
        }
        if (specType(sp) > 0 && sp.size() > 1 && specIndex(sp) < 0) {
            *error = "Stream specifier '" + sp + "' in option '" + name + "' is not supported";
            return false;
        }
        if (number) {
            tag->streamNumber = std::stoi(sp);
        } else {
            tag->streamType = char(specType(sp));
            tag->typeIndex = sp.size() > 2 ? specIndex(sp) : -1;
        }
    } else {
        *error = "Metadata specifier '" + specifier + "' in option '" + name + "' is not supported";
        return false;
    }
    // Splits at the first '=': "title=a=b" gives key "title" and value "a=b", and "title=" gives
    // an empty value.
    const auto eq = value.find('=');
    if (eq == std::string::npos) {
        *error = "No '=' character in metadata string " + value + ".";
        return false;
    }
    tag->key = value.substr(0, eq);
    tag->value = value.substr(eq + 1);
    // The tool turns this one into the pictures' display matrix instead of a tag.
    if (tag->target == 's' && tag->key == "rotate") {
        *error = "The stream tag 'rotate' in option '" + name + "' is not supported";
        return false;
    }
    return true;
}

// A whole number as the tool reads the input numbers of -map_metadata and -map_chapters.
bool parseIndex(const std::string &opt, const std::string &value, int *out, std::string *error)
{
    char *end = nullptr;
    errno = 0;
    // Base 10 and signed, so "-map_metadata -1" passes. The explicit limits keep int(n) in range
    // where long is wider.
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || n < INT_MIN || n > INT_MAX) {
        *error = "Invalid value '" + value + "' for option '" + opt + "'";
        return false;
    }
    *out = int(n);
    return true;
}

// "-map [-]input[:specifier][?]" as the tool reads it; links of a filter graph ("[out]") are
// not taken.
bool parseMap(const std::string &value, StreamMap *m, std::string *error)
{
    std::string v = value;
    m->text = value;
    // The leading '-' is stripped before the trailing '?', so "-0:a?" is negative, optional, input
    // 0, streams "a".
    m->negative = !v.empty() && v[0] == '-';
    if (m->negative)
        v.erase(0, 1);
    m->optional = !v.empty() && v.back() == '?';
    if (m->optional)
        v.pop_back();
    const size_t colon = v.find(':');
    const std::string file = v.substr(0, colon);
    char *end = nullptr;
    errno = 0;
    // Only the part before the first colon must be the input number. "[out]" fails here, and a
    // bare "1" maps all of input 1.
    const long n = std::strtol(file.c_str(), &end, 10);
    if (file.empty() || *end != '\0' || errno != 0 || n < 0 || n > INT_MAX) {
        *error = "Invalid stream map '" + value + "'";
        return false;
    }
    m->input = int(n);
    m->streams = colon == std::string::npos ? std::string() : v.substr(colon + 1);
    return true;
}

bool isCodecOption(const std::string &base)
{
    return base == "c" || base == "codec" || base == "vcodec" || base == "acodec" || base == "scodec";
}

bool outputPieces(const std::vector<std::string> &pieces, const TargetContext &ctx,
                  OutputSettings *s, std::string *error, int depth)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string &p = pieces[i];
        // Each piece at this point must be an option; values are consumed together with their
        // option.
        if (p.size() < 2 || p[0] != '-') {
            *error = "Unexpected text '" + p + "' in the output options";
            return false;
        }
        const std::string name = p.substr(1);
        const Name n = splitName(name);
        if (isFlagOption(n.base)) {
            // "re" is refused here because it only works on an input.
            if (n.base == "vn")
                s->noVideo = true;
            else if (n.base == "an")
                s->noAudio = true;
            else if (n.base == "sn")
                s->noSubtitle = true;
            else if (n.base == "dn")
                s->noData = true;
            else if (n.base == "shortest")
                s->shortest = true;
            else if (n.base == "re") {
                *error = "Option 're' is an input option and cannot be applied to an output";
                return false;
            }
            continue;
        }
        if (!needValue(pieces, i, error))
            return false;
        // The ++i skips the value, so the loop resumes at the next option.
        const std::string v = pieces[++i];
        // Their specifiers name metadata, not the streams of a codec option.
        if (n.base == "metadata") {
            MetadataTag tag;
            if (!parseMetadataOption(name, n.specifier, v, &tag, error))
                return false;
            s->metadata.push_back(std::move(tag));
            continue;
        }
        if (n.base == "map_metadata" || n.base == "map_chapters") {
            // Only whole inputs: "-map_metadata 0", "-map_metadata -1", "-map_chapters 1".
            if (!n.specifier.empty()) {
                *error = "Metadata specifier '" + n.specifier + "' in option '" + name + "' is not supported";
                return false;
            }
            int index = 0;
            // "-map_metadata 0:g" is refused naming "g", while "-1" passes on to parseIndex.
            if (n.base == "map_metadata" && v.find(':') != std::string::npos && v.find(':') > 0) {
                *error = "Metadata specifier '" + v.substr(v.find(':') + 1) + "' in option '" + name +
                         "' is not supported";
                return false;
            }
            if (!parseIndex(name, v, &index, error))
                return false;
            if (n.base == "map_chapters") {
                s->chaptersFrom = index;
            } else {
                s->metadataFrom.push_back(index);
                // Set for every -map_metadata, including "-1".
                s->metadataMapped = true;
            }
            continue;
        }
        if (n.base == "map" && n.specifier.empty()) {
            StreamMap m;
            if (!parseMap(v, &m, error))
                return false;
            s->maps.push_back(std::move(m));
            continue;
        }
        // From here on the specifier must be a stream type with an optional index, e.g. "-b:v:1";
        // anything else is an error.
        const int type = specType(n.specifier);
        if (type < 0) {
            *error = "Stream specifier '" + n.specifier + "' in option '" + name + "' is not supported";
            return false;
        }
        const long index = specIndex(n.specifier);
        if (isCodecOption(n.base)) {
            // vcodec, acodec and scodec fix the type; the index survives only when the specifier
            // names that same type. "-c:a:1 aac" gives type 'a', index 1, while "-vcodec:a:1 x"
            // gives type 'v', index -1.
            const int t = n.base == "vcodec" ? 'v' : n.base == "acodec" ? 'a' : n.base == "scodec" ? 's' : type;
            s->codecs.push_back({char(t), t == type ? index : -1, v});
            continue;
        }
        if (n.base == "disposition") {
            // With no specifier the type stays 0, and lastFor then matches it for every stream.
            s->dispositions.push_back({char(type), index, v});
            continue;
        }
        // Index 0 is treated like no index and handled below. "-q:a:1 3" is reparsed as "-q:a 3"
        // into scratch settings, and its codec entries "flags:a" and "global_quality:a" come back
        // as "flags:a:1" and "global_quality:a:1".
        if (index > 0) {
            // Meant for a later stream of its type: read as the tool reads it; its codec options
            // go to that stream, the rest only matters for a type's first stream and is ignored.
            OutputSettings one;
            if (!outputPieces({"-" + n.base + ":" + char(type), v}, ctx, &one, error, depth + 1))
                return false;
            for (const auto &[key, value] : one.codecOpts.items)
                s->codecOpts.set(splitName(key).base + ":" + n.specifier, value);
            continue;
        }
        // Times from -t, -to and -ss are kept in microseconds.
        if (n.base == "f") {
            s->format = v;
        } else if (n.base == "t") {
            if (!parseTime(name, v, &s->duration, error))
                return false;
        } else if (n.base == "to") {
            if (!parseTime(name, v, &s->stopAt, error))
                return false;
        } else if (n.base == "ss") {
            if (!parseTime(name, v, &s->seek, error))
                return false;
        } else if (n.base == "r" && type != 'a') {
            if (!parseRate(name, v, &s->frameRate, error))
                return false;
        } else if (n.base == "s" && type != 'a') {
            if (!parseSize(name, v, &s->width, &s->height, error))
                return false;
        } else if (n.base == "pix_fmt") {
            if (!checkPixFmt(v, error))
                return false;
            s->pixFmt = v;
        } else if (n.base == "aspect") {
            AVRational q{0, 0};
            // Accepts forms such as "16:9" or "1.7778", with terms up to 255.
            if (av_parse_ratio(&q, v.c_str(), 255, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0) {
                *error = "Invalid aspect ratio: " + v;
                return false;
            }
            s->aspect = q;
        } else if (n.base == "ac") {
            if (!parseInt(name, v, 1, 64, &s->channels, error))
                return false;
        } else if (n.base == "ar") {
            if (!parseInt(name, v, 1, 10000000, &s->sampleRate, error))
                return false;
        } else if (n.base == "vol") {
            if (!parseInt(name, v, 0, 1 << 20, &s->volume, error))
                return false;
        } else if (n.base == "vf" || (n.base == "filter" && type == 'v')) {
            s->videoFilter = v;
        } else if (n.base == "af" || (n.base == "filter" && type == 'a')) {
            s->audioFilter = v;
        } else if (n.base == "tag" || n.base == "vtag" || n.base == "atag") {
            uint32_t tag = 0;
            if (!parseTag(v, &tag)) {
                *error = "Invalid codec tag: " + v;
                return false;
            }
            const int t = n.base == "vtag" ? 'v' : n.base == "atag" ? 'a' : type;
            // A plain "-tag" sets both the video and the audio tag; "-tag:s" sets neither.
            if (t == 0 || t == 'v')
                s->videoTag = tag;
            if (t == 0 || t == 'a')
                s->audioTag = tag;
        } else if (n.base == "b" && n.specifier.empty()) {
            // Only the bare form is special: "-b:a" has a specifier and takes the generic path.
            s->codecOpts.set("b:v", v); // the tool's "-b" means the video bit rate
        } else if (n.base == "ab") {
            s->codecOpts.set("b:a", v);
        } else if (n.base == "q" || n.base == "qscale") {
            char *end = nullptr;
            const double q = std::strtod(v.c_str(), &end);
            // The quality becomes an int (q × 118): NaN, infinities and values beyond that
            // have no meaning and no defined conversion.
            if (v.empty() || *end != '\0' || !std::isfinite(q) || q > double(INT_MAX / FF_QP2LAMBDA)) {
                *error = "Invalid value '" + v + "' for option '" + name + "'";
                return false;
            }
            // Rejected values stop the parse; a negative one passes the check and is then skipped
            // here.
            if (q < 0)
                continue; // the tool leaves a negative quality unused
            // The specifier stays on both keys, so "-q:a 3" reaches only audio encoders. 3 gives
            // global_quality int(354 + 0.5) = 354.
            const std::string sfx = n.specifier.empty() ? std::string() : ":" + n.specifier;
            s->codecOpts.set("flags" + sfx, "+qscale");
            s->codecOpts.set("global_quality" + sfx, std::to_string(int(q * FF_QP2LAMBDA + 0.5)));
        } else if (n.base == "target") {
            // Refuses a target inside an expansion, including "-target:v:1 dvd", whose reparse
            // reaches here at depth 1.
            if (depth > 0) {
                *error = "Nested target";
                return false;
            }
            std::vector<std::string> expanded, defaults;
            int64_t preload = kNoTime;
            if (!targetPieces(v, ctx, &expanded, &defaults, &preload, error))
                return false;
            // Parsed into the same settings, so the expanded -c, -s, -r and the rest overwrite
            // earlier values, and later user options overwrite them.
            if (!outputPieces(expanded, ctx, s, error, depth + 1))
                return false;
            // Defaults are walked in pairs through the generic lookup, and each is copied only
            // when its exact key is unset. A user "-b 3M" stored as "b:v" blocks the default
            // "-b:v", but a user "-maxrate 8M" stored as "maxrate" does not block "maxrate:v".
            for (size_t k = 0; k + 1 < defaults.size(); k += 2) {
                const std::string key = defaults[k].substr(1);
                OptionDict codec, format;
                genericOption(key, defaults[k + 1], &codec, &format, nullptr, nullptr);
                for (const auto &[ck, cv] : codec.items)
                    if (!s->codecOpts.find(ck))
                        s->codecOpts.set(ck, cv);
                for (const auto &[fk, fv] : format.items)
                    if (!s->formatOpts.find(fk))
                        s->formatOpts.set(fk, fv);
            }
            if (preload != kNoTime)
                s->muxPreload = preload;
        } else if (n.base == "max_muxing_queue_size" || n.base == "muxing_queue_data_threshold") {
            // The engine writes the header before any packet, so its muxing queue never fills.
            int unused = 0;
            // The value is still checked for range, then discarded.
            if (!parseInt(name, v, 1, INT32_MAX, &unused, error))
                return false;
        } else if (n.base == "loglevel" || n.base == "v") {
            // Logging is the logger's business; accepted and ignored.
        } else if (!genericOption(name, v, &s->codecOpts, &s->formatOpts, &s->swsOpts,
                                  &s->swrOpts)) {
            *error = "Unrecognized option '" + name + "'";
            return false;
        }
    }
    return true;
}

} // namespace

// The same walk as for output, with input fields. There is no -target and no per-stream reparse:
// an index on most options is accepted but unused, so "-c:a:1 x" sets audioDecoder just as "-c:a
// x" would.
bool parseInputOptions(const std::vector<std::string> &pieces, InputSettings *s, std::string *error)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string &p = pieces[i];
        if (p.size() < 2 || p[0] != '-') {
            *error = "Unexpected text '" + p + "' in the input options";
            return false;
        }
        const std::string name = p.substr(1);
        const Name n = splitName(name);
        // "vn", "an" and "sn" set fields; every other flag is accepted without effect here.
        if (isFlagOption(n.base)) {
            if (n.base == "re")
                s->realTime = true;
            else if (n.base == "vn")
                s->noVideo = true;
            else if (n.base == "an")
                s->noAudio = true;
            else if (n.base == "sn")
                s->noSubtitle = true;
            continue;
        }
        if (!needValue(pieces, i, error))
            return false;
        const std::string v = pieces[++i];
        const int type = specType(n.specifier);
        if (type < 0) {
            *error = "Stream specifier '" + n.specifier + "' in option '" + name + "' is not supported";
            return false;
        }
        if (n.base == "f") {
            s->format = v;
        } else if (n.base == "ss") {
            if (!parseTime(name, v, &s->seek, error))
                return false;
        } else if (n.base == "t") {
            if (!parseTime(name, v, &s->duration, error))
                return false;
            if (s->duration == 0)
                s->duration = kNoTime; // as the tool: a zero length before an input limits nothing
        } else if (n.base == "r") {
            if (!parseRate(name, v, &s->frameRate, error))
                return false;
        } else if (n.base == "s") {
            if (!parseSize(name, v, &s->width, &s->height, error))
                return false;
        } else if (n.base == "pix_fmt") {
            if (!checkPixFmt(v, error))
                return false;
            s->pixFmt = v;
        } else if (n.base == "input_type") {
            s->inputType = v;
        } else if (n.base == "itsscale") {
            // Only the form "-itsscale:s" is taken; the scale must be finite and in (0, 1000].
            if (type != 's' || specIndex(n.specifier) >= 0) {
                *error = "Option '" + name + "' is only supported for all subtitle streams (-itsscale:s)";
                return false;
            }
            char *end = nullptr;
            const double scale = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(scale) || scale <= 0 || scale > 1000) {
                *error = "Invalid value '" + v + "' for option '" + name + "'";
                return false;
            }
            s->subtitleScale = scale;
        } else if (n.base == "c" || n.base == "codec" || n.base == "vcodec" || n.base == "acodec") {
            // A bare "-c" sets both decoders; "-c:s" sets neither.
            const int t = n.base == "vcodec" ? 'v' : n.base == "acodec" ? 'a' : type;
            if (t == 0 || t == 'v')
                s->videoDecoder = v;
            if (t == 0 || t == 'a')
                s->audioDecoder = v;
        } else if (n.base == "loglevel" || n.base == "v") {
        } else if (!genericOption(name, v, &s->codecOpts, &s->formatOpts, nullptr, nullptr)) {
            *error = "Unrecognized option '" + name + "'";
            return false;
        }
    }
    // Checked after the walk, so -f and -input_type may come in either order.
    if (!s->inputType.empty() && s->format != "frameinput") {
        *error = "Option 'input_type' is only known to the frame input (-f frameinput)";
        return false;
    }
    return true;
}

bool parseOutputOptions(const std::vector<std::string> &pieces, const TargetContext &ctx,
                        OutputSettings *parsed, std::string *error)
{
    if (!outputPieces(pieces, ctx, parsed, error, 0))
        return false;
    // The last matching -c entry wins: "-c copy -c:v mpeg2video" gives the video codec
    // "mpeg2video" and the audio codec "copy".
    parsed->videoCodec = parsed->codecFor('v', 0);
    parsed->audioCodec = parsed->codecFor('a', 0);
    return true;
}

namespace {

std::string lastFor(const std::vector<PerStream> &values, char type, int typeIndex)
{
    std::string found;
    // Type 0 matches every type and index -1 every index. The last match wins, and the result is
    // empty when nothing matches.
    for (const PerStream &p : values)
        if ((p.type == 0 || p.type == type) && (p.index < 0 || p.index == typeIndex))
            found = p.value;
    return found;
}

} // namespace

std::string OutputSettings::codecFor(char type, int typeIndex) const
{
    return lastFor(codecs, type, typeIndex);
}

std::string OutputSettings::dispositionFor(char type, int typeIndex) const
{
    return lastFor(dispositions, type, typeIndex);
}

bool parseInputText(const QByteArray &text, InputSettings *parsed, std::string *error)
{
    std::vector<std::string> pieces;
    // Short-circuits: a splitting error stops the parse, and both steps report through the same
    // error string.
    return splitOptionText(text, &pieces, error) && parseInputOptions(pieces, parsed, error);
}

bool parseOutputText(const QByteArray &text, const TargetContext &ctx, OutputSettings *parsed,
                     std::string *error)
{
    std::vector<std::string> pieces;
    return splitOptionText(text, &pieces, error) && parseOutputOptions(pieces, ctx, parsed, error);
}

AVDictionary *codecOptionsFor(const OptionDict &opts, const void *codecPtr, char mediaType,
                              bool encode, int typeIndex)
{
    // codecPtr may be null; then only the generic codec options can pass.
    const auto *codec = static_cast<const AVCodec *>(codecPtr);
    AVDictionary *out = nullptr;
    const AVClass *cc = avcodec_get_class();
    // The flags keep only options valid for this direction and media type, so an unspecified
    // video-only option is dropped for an audio stream.
    int flags = encode ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    flags |= mediaType == 'v' ? AV_OPT_FLAG_VIDEO_PARAM
            : mediaType == 'a' ? AV_OPT_FLAG_AUDIO_PARAM
                               : AV_OPT_FLAG_SUBTITLE_PARAM;
    for (const auto &[key, value] : opts.items) {
        const Name n = splitName(key);
        const int type = specType(n.specifier);
        // "b:a" is skipped for a video stream, while an entry without a specifier reaches every
        // type.
        if (type != 0 && type != mediaType)
            continue;
        const long index = specIndex(n.specifier);
        // "b:a:1" reaches only typeIndex 1; entries without an index reach every index. With "b:a"
        // set before "b:a:1", stream 1 gets the later value, since av_dict_set with flag 0
        // overwrites.
        if (index >= 0 && index != typeIndex)
            continue;
        const AVClass *priv = codec ? codec->priv_class : nullptr;
        // Searches the generic table, then the codec's private one, and stores the name without
        // its specifier.
        if (av_opt_find(&cc, n.base.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) ||
            (priv && av_opt_find(&priv, n.base.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ)))
            av_dict_set(&out, n.base.c_str(), value.c_str(), 0);
        else if (n.base.size() > 1 && n.base[0] == mediaType &&
                 av_opt_find(&cc, n.base.c_str() + 1, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))
            av_dict_set(&out, n.base.c_str() + 1, value.c_str(), 0);
    }
    // The caller owns the dictionary and frees it with av_dict_free. It is null when no entry
    // applies.
    return out;
}

} // namespace vidmaro::engine
