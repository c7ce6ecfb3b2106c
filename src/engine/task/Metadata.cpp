// The output's tags and chapters: the file's tags (creation_time, location, title ...), each
// stream's tags (language, title) and the chapters, taken from the inputs as the tool takes
// them with -map_metadata and -map_chapters, then the -metadata options. Set up before the
// header is written, by the thread that runs the task.

#include "engine/task/Metadata.h"

#include "engine/TaskRuntime.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace vidmaro::engine::task {

std::vector<KeptChapter> keptChapters(const std::vector<ChapterTimes> &chapters, int64_t outputSeek,
                                      int64_t fileOffset, int64_t recording)
{
    std::vector<KeptChapter> kept;
    const int64_t start = outputSeek == kNoTime ? 0 : outputSeek;
    for (size_t i = 0; i < chapters.size(); ++i) {
        const ChapterTimes &c = chapters[i];
        const int64_t offset = av_rescale_q(satAdd(start, -fileOffset), AV_TIME_BASE_Q, c.timeBase);
        const int64_t length = recording == kNoTime ? INT64_MAX : av_rescale_q(recording, AV_TIME_BASE_Q, c.timeBase);
        if (c.end < offset)
            continue;
        if (length != INT64_MAX && c.start > satAdd(length, offset))
            break;
        kept.push_back({int(i), std::max<int64_t>(0, satAdd(c.start, -offset)),
                        std::min(length, satAdd(c.end, -offset))});
    }
    return kept;
}

std::string movLanguage(const std::string &code)
{
    // The bibliographic and terminological forms; the first of each pair is the one MOV takes.
    static const char *const pairs[][2] = {
        {"ger", "deu"}, {"fra", "fre"}, {"dut", "nld"}, {"ces", "cze"}, {"chi", "zho"}, {"gre", "ell"},
        {"ice", "isl"}, {"ron", "rum"}, {"slk", "slo"}, {"per", "fas"}, {"alb", "sqi"}, {"arm", "hye"},
        {"baq", "eus"}, {"bur", "mya"}, {"geo", "kat"}, {"mac", "mkd"}, {"may", "msa"}, {"tib", "bod"},
        {"wel", "cym"}, {"mao", "mri"}};
    for (const auto &p : pairs)
        if (code == p[1])
            return p[0];
    return code;
}

namespace {

// Whether a -metadata option's stream specifier names the output stream. The output has at most
// one stream of each type, so a type's index names it only when it is 0.
bool namesStream(const MetadataTag &t, const OutStream &os)
{
    if (t.streamNumber >= 0)
        return t.streamNumber == os.muxer.st->index;
    if (t.streamType != 0 && t.streamType != os.type)
        return false;
    return t.typeIndex < 0 || t.typeIndex == os.typeIndex;
}

void setTag(AVDictionary **tags, const MetadataTag &t)
{
    check(av_dict_set(tags, t.key.c_str(), t.value.empty() ? nullptr : t.value.c_str(), 0), "metadata");
}

} // namespace

void Runtime::copyMetadata()
{
    // Without -map_metadata the tags are kept as with "-map_metadata 0": unlike the tool, which
    // leaves the recording date out then.
    const std::vector<int> maps = out.metadataMapped ? out.metadataFrom : std::vector<int>{0};
    // Each map given names the file's tags (none are taken by the tool's default then); "-1"
    // also turns off the streams' and the chapters' tags.
    bool streamTagsOff = false, chapterTagsOff = false;
    for (const int from : maps) {
        if (from >= int(inputs.size()))
            fail("Invalid input file index " + std::to_string(from) + " while processing metadata maps");
        if (from < 0) {
            streamTagsOff = true;
            chapterTagsOff = true;
            continue;
        }
        if (const AVFormatContext *ic = inputs[size_t(from)].ic.get())
            check(av_dict_copy(&oc->metadata, ic->metadata, AV_DICT_DONT_OVERWRITE), "metadata");
    }

    int chaptersFrom = out.chaptersFrom;
    if (chaptersFrom >= int(inputs.size())) {
        if (chaptersFrom != kChaptersFromFirst)
            fail("Invalid input file index " + std::to_string(chaptersFrom) + " in chapter mapping.");
        chaptersFrom = -1;
        for (size_t i = 0; i < inputs.size() && chaptersFrom < 0; ++i)
            if (inputs[i].ic && inputs[i].ic->nb_chapters > 0)
                chaptersFrom = int(i);
    }
    if (chaptersFrom >= 0 && inputs[size_t(chaptersFrom)].ic) {
        const InputFile &f = inputs[size_t(chaptersFrom)];
        std::vector<ChapterTimes> times;
        for (unsigned i = 0; i < f.ic->nb_chapters; ++i) {
            const AVChapter *c = f.ic->chapters[i];
            times.push_back({c->time_base, c->start, c->end});
        }
        const std::vector<KeptChapter> kept = keptChapters(times, out.seek, f.clock.offset, out.duration);
        if (!kept.empty()) {
            auto **list = static_cast<AVChapter **>(
                av_realloc_f(oc->chapters, oc->nb_chapters + kept.size(), sizeof(*oc->chapters)));
            if (!list)
                fail("Out of memory");
            oc->chapters = list;
            for (const KeptChapter &k : kept) {
                const AVChapter *in = f.ic->chapters[k.index];
                auto *ch = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
                if (!ch)
                    fail("Out of memory");
                oc->chapters[oc->nb_chapters++] = ch; // freed with the output context from here on
                ch->id = in->id;
                ch->time_base = in->time_base;
                ch->start = k.start;
                ch->end = k.end;
                if (!chapterTagsOff)
                    check(av_dict_copy(&ch->metadata, in->metadata, 0), "metadata");
            }
        }
    }

    if (!streamTagsOff) {
        for (auto &os : outs) {
            if (!os->ist)
                continue; // the frame input has no tags
            check(av_dict_copy(&os->muxer.st->metadata, os->ist->metadata, AV_DICT_DONT_OVERWRITE), "metadata");
            if (!os->copy)
                av_dict_set(&os->muxer.st->metadata, "encoder", nullptr, 0); // names the source's encoder
        }
    }

    for (const MetadataTag &t : out.metadata) {
        if (t.target == 'g') {
            setTag(&oc->metadata, t);
            continue;
        }
        for (auto &os : outs)
            if (namesStream(t, *os))
                setTag(&os->muxer.st->metadata, t);
    }

    // A language MOV cannot name in the form given is written in its other form, not dropped.
    if (!strcmp(oc->oformat->name, "mov")) {
        for (auto &os : outs) {
            const AVDictionaryEntry *lang = av_dict_get(os->muxer.st->metadata, "language", nullptr, 0);
            if (!lang)
                continue;
            const std::string mov = movLanguage(lang->value);
            if (mov != lang->value)
                check(av_dict_set(&os->muxer.st->metadata, "language", mov.c_str(), 0), "metadata");
        }
    }
}

} // namespace vidmaro::engine::task
