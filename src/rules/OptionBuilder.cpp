#include "rules/OptionBuilder.h"

#include "engine/OptionText.h"
#include "rules/NumberText.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

namespace vidmaro {

namespace {

// Appending a piece always adds one blank and the piece.
void append(QString &text, const QString &piece)
{
    text += QLatin1Char(' ');
    text += piece;
}

// Crop and pad values: a text that is no whole number counts as 0.
int intOrZero(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QStringList joinFitFilters(const OptionSnapshot &s, const QString &frameSize);
QStringList shapeFitFilters(const OptionSnapshot &s, const QString &frameSize);

bool isPartialRange(const OptionSnapshot &s)
{
    return s.cutListHasRange && s.cutClip && s.endTime > s.startTime &&
           (s.endTime < s.duration || s.startTime > 0);
}

bool isAudioFormat(const QString &lowerCaption)
{
    static const QStringList audio = {QStringLiteral("aac"), QStringLiteral("ac3"), QStringLiteral("mp2"),
                                      QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("wma")};
    return audio.contains(lowerCaption);
}

// The input's -ss value in seconds, or "" for the whole video. A source whose first frame
// stands before 0 is sought from that frame.
QString inputStartSeconds(const OptionSnapshot &s)
{
    if (!isPartialRange(s))
        return {};
    int64_t start = s.startTime;
    if (s.firstPts != std::numeric_limits<int64_t>::max() && s.firstPts < 0)
        start = s.startTime - s.firstPts;
    return numberText(start / 1000000.0);
}

// The encoder an audio-only format writes its stream with.
QString ownAudioEncoder(const QString &lowerCaption)
{
    if (lowerCaption == QLatin1String("mp3"))
        return QStringLiteral("libmp3lame");
    if (lowerCaption == QLatin1String("ac3"))
        return QStringLiteral("ac3");
    if (lowerCaption == QLatin1String("wav"))
        return QStringLiteral("pcm_s16le");
    if (lowerCaption == QLatin1String("wma"))
        return QStringLiteral("wmav2");
    if (lowerCaption == QLatin1String("mp2"))
        return QStringLiteral("mp2");
    return QStringLiteral("aac");
}

// The chosen frame size without its description ("1280x720"), or empty.
QString frameSizeValue(const ParamChoices &pc)
{
    if (pc.frameSize <= 0)
        return {};
    const QString cap = pc.frameSizeCaption();
    const qsizetype blank = cap.indexOf(QLatin1Char(' '));
    return blank < 0 ? cap : cap.left(blank);
}

QString overlayFor(int place)
{
    switch (place) {
    case WatermarkTopLeft:
        return QStringLiteral("overlay=10:10");
    case WatermarkTopRight:
        return QStringLiteral("overlay=main_w-overlay_w-10:10");
    case WatermarkCenter:
        return QStringLiteral("overlay=(main_w-overlay_w)/2:(main_h-overlay_h)/2");
    case WatermarkBottomLeft:
        return QStringLiteral("overlay=10:main_h-overlay_h-10");
    default:
        return QStringLiteral("overlay=main_w-overlay_w-10:main_h-overlay_h-10");
    }
}

// Prefixes each character of `specials` with a backslash.
QString backslashEscape(const QString &text, QStringView specials)
{
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (specials.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace

QString escapeFilterGraphPath(const QString &path)
{
    // Windows paths may use "\" as separator; FFmpeg takes "/" there too. On other systems a
    // backslash is an ordinary file name character and is escaped like the rest.
    const QString p = QDir::fromNativeSeparators(path);
    // First level: the movie filter's option string ("key=value:key=value").
    const QString level1 = backslashEscape(p, u"\\':=");
    // Second level: the filter graph description, where brackets, commas and semicolons end
    // a filter and leading/trailing blanks are dropped.
    return backslashEscape(level1, u"\\'[],; \t");
}

QString watermarkGraph(const QString &chain, int place, const QString &picturePath)
{
    const QString movie =
        QStringLiteral("movie=") + escapeFilterGraphPath(picturePath) + QStringLiteral(" [watermark]");
    const QString overlay = QStringLiteral("[watermark] ") + overlayFor(place);
    if (chain.isEmpty())
        return movie + QStringLiteral("; [in] ") + overlay + QStringLiteral(" [out]");
    return movie + QStringLiteral("; [in] ") + chain + QStringLiteral(" [main]; [main] ") + overlay +
           QStringLiteral(" [out]");
}

QString burnFilter(const QString &sourceFile, int subtitleNumber, const QString &startSeconds)
{
    const QString draw = QStringLiteral("subtitles=filename=") + escapeFilterGraphPath(sourceFile) +
                         QStringLiteral(":si=") + QString::number(subtitleNumber);
    if (startSeconds.isEmpty())
        return draw;
    // After an input -ss the frames start at 0, while the filter reads the cues at the source's
    // own times.
    return QStringLiteral("setpts=PTS+") + startSeconds + QStringLiteral("/TB,") + draw +
           QStringLiteral(",setpts=PTS-") + startSeconds + QStringLiteral("/TB");
}

QString videoFilterChain(const OptionSnapshot &s, const QString &frameSize)
{
    QStringList filters;
    const bool hasVideo = s.videoStreamIndex >= 0;

    // Subtitles drawn first, onto the source's own picture, so they stand where the source has
    // them whatever is cropped, scaled or turned afterwards; the speed's setpts stays last.
    if (const int burn = planStreams(s).burnSubtitle; burn >= 0)
        filters << burnFilter(s.sourceFile, burn, inputStartSeconds(s));

    const int cropTop = intOrZero(s.cropTop), cropBottom = intOrZero(s.cropBottom);
    const int cropLeft = intOrZero(s.cropLeft), cropRight = intOrZero(s.cropRight);
    const bool cropping = s.crop && (cropTop > 0 || cropBottom > 0 || cropLeft > 0 || cropRight > 0);
    if (cropping && hasVideo)
        filters << QString::asprintf("crop=%d:%d:%d:%d", s.videoWidth - cropLeft - cropRight,
                                     s.videoHeight - cropTop - cropBottom, cropLeft, cropTop);

    if (s.pad && hasVideo) {
        // Pad sizes must be even for the chroma planes; round towards zero.
        auto even = [](int v) { return v - v % 2; };
        const int top = even(intOrZero(s.padTop)), bottom = even(intOrZero(s.padBottom));
        const int left = even(intOrZero(s.padLeft)), right = even(intOrZero(s.padRight));
        if (top > 0 || bottom > 0 || left > 0 || right > 0) {
            int w = s.videoWidth, h = s.videoHeight;
            if (cropping) {
                w -= cropLeft + cropRight;
                h -= cropTop + cropBottom;
            }
            filters << QString::asprintf("pad=%d:%d:%d:%d:", w + left + right, h + top + bottom, left, top) +
                           s.padColor;
        }
    }

    const QStringList fit =
        s.join.active && hasVideo && s.join.width > 0 ? joinFitFilters(s, frameSize) : QStringList();
    if (!fit.isEmpty()) {
        filters << fit;
    } else if (const QStringList shape = hasVideo ? shapeFitFilters(s, frameSize) : QStringList();
               !shape.isEmpty()) {
        filters << shape;
    } else if (!frameSize.isEmpty() && hasVideo) {
        QString size = frameSize;
        const qsizetype x = size.indexOf(QLatin1Char('x'));
        if (x >= 0)
            size[x] = QLatin1Char(':');
        filters << QStringLiteral("scale=") + size;
    }

    if (s.vertFlip)
        filters << QStringLiteral("vflip");
    if (s.horiFlip)
        filters << QStringLiteral("hflip");
    if (s.deinterlace)
        filters << QStringLiteral("yadif");
    if (s.negate)
        filters << QStringLiteral("negate");

    if (s.rotate) {
        bool ok = false;
        int degrees = s.rotateText.trimmed().toInt(&ok);
        if (!ok)
            degrees = 45;
        filters << QStringLiteral("rotate=") + numberText(degrees / 180.0 * std::numbers::pi);
    }

    if (s.brightness || s.saturation || s.hue) {
        QString parts;
        if (s.brightness)
            parts += QStringLiteral(":b=") + numberText(s.brightnessPos / 10.0);
        if (s.saturation)
            parts += QStringLiteral(":s=") + numberText((s.saturationPos + 10) / 10.0);
        if (s.hue)
            parts += QStringLiteral(":H=") + numberText(s.huePos / 100.0 * std::numbers::pi);
        filters << QStringLiteral("hue=") + parts.mid(1);
    }

    const int p = s.params.speed;
    if (p != 0)
        filters << QStringLiteral(" setpts=") + numberText(speedFactor(p)) + QStringLiteral("*PTS");

    return filters.join(QLatin1Char(','));
}

TInputOptions buildInputOptions(const OptionSnapshot &s)
{
    TInputOptions rec;
    rec.FileName = s.sourceFile;
    QString text;
    const QString start = inputStartSeconds(s);
    if (!start.isEmpty())
        append(text, QStringLiteral("-ss ") + start);
    const StreamPlan plan = planStreams(s);
    // Kept subtitles follow the picture's speed: their times are stretched by the same factor.
    if (plan.subtitlesKept && s.params.speed != 0)
        append(text, QStringLiteral("-itsscale:s ") + numberText(speedFactor(s.params.speed)));
    // A kept cover is a picture stream of the input: -vn there would take it away.
    if (isAudioFormat(s.params.formatCaption().toLower()) && !plan.coverKept)
        append(text, QStringLiteral("-vn"));
    rec.Options = text.toUtf8();
    return rec;
}

namespace {

// Steps 1 and 6 of the output options: the working values after the format row, the pieces
// the row appends and the name suffix.
struct Working {
    QString C, R, S, F, A, V, X;
    QString suffix;
    QStringList rowPieces;
    bool dropVideoEncoder = false;
    bool dropAudioEncoder = false;
};

Working workingValues(const OptionSnapshot &s)
{
    const ParamChoices &pc = s.params;
    Working w;
    QString &C = w.C, &R = w.R, &S = w.S, &F = w.F, &A = w.A, &V = w.V;
    C = pc.audioChannels > 0 ? QString::number(pc.audioChannels) : QString();
    R = pc.audioSampleRate > 0 ? ParamItems::caption(ParamItems::sampleRates(), pc.audioSampleRate)
                               : QString();
    S = s.videoCopy ? QString() : frameSizeValue(pc);
    F = pc.frameRate > 0 ? ParamItems::caption(ParamItems::frameRates(), pc.frameRate) : QString();
    A = pc.audioCodec > 0 ? pc.audioCodecCaption().toLower() : QString();
    V = pc.videoCodec > 0 ? pc.videoCodecCaption().toLower() : QString();
    const QString X = QLatin1Char('.') + pc.formatCaption().toLower();
    w.X = X;
    w.suffix = X;

    // MPEG program streams (VCD/DVD) get their codecs from -target, SWF takes its container's
    // own FLV video: an encoder choice carried over from another preset would be refused there.
    if (X == QLatin1String(".flv") || X == QLatin1String(".swf")) {
        if (R != QLatin1String("11025") && R != QLatin1String("22050") && R != QLatin1String("44100"))
            R = QStringLiteral("44100");
        w.dropVideoEncoder = X == QLatin1String(".swf");
    } else if (X == QLatin1String(".ogg")) {
        A = QStringLiteral("libvorbis");
        V = QStringLiteral("libtheora");
    } else if (X == QLatin1String(".psp")) {
        w.rowPieces << QStringLiteral("-f psp");
        V = QStringLiteral("mpeg4");
        A = s.aacEncoder;
        S = QStringLiteral("320x240");
        R = QStringLiteral("24000");
        F = QStringLiteral("15000/1001");
        w.suffix = QStringLiteral("_psp.mp4");
    } else if (X == QLatin1String(".ipod")) {
        V = QStringLiteral("mpeg4");
        A = s.aacEncoder;
        S = QStringLiteral("320x240");
        if (F.isEmpty())
            F = QStringLiteral("15000/1001");
        w.suffix = QStringLiteral("_ipod.mp4");
    } else if (X == QLatin1String(".rm10")) {
        V = QStringLiteral("rv10");
        w.suffix = QStringLiteral("_rv10.rm");
    } else if (X == QLatin1String(".rm20")) {
        V = QStringLiteral("rv20");
        w.suffix = QStringLiteral("_rv20.rm");
    } else if (X == QLatin1String(".webm")) {
        w.rowPieces << QStringLiteral("-f webm");
        V = QStringLiteral("libvpx");
        A = QStringLiteral("libvorbis");
    } else if (X == QLatin1String(".wmv")) {
        V = QStringLiteral("wmv2");
        A = QStringLiteral("wmav2");
    } else if (X == QLatin1String(".mkv")) {
        V = QStringLiteral("libx264");
    } else if (X == QLatin1String(".wma")) {
        w.rowPieces << QStringLiteral("-vn");
        A = QStringLiteral("wmav2");
    } else if (X == QLatin1String(".3gp")) {
        w.rowPieces << QStringLiteral("-b:a 12.2k");
        C = QStringLiteral("1");
        R = QStringLiteral("8000");
    } else if (X == QLatin1String(".vcd") || X == QLatin1String(".dvd")) {
        // "-target dvd" without a norm needs a source whose rate names one; "Quelle" takes the
        // norm from the source's frame rate instead.
        QString norm;
        if (pc.norm == 1)
            norm = QStringLiteral("pal-");
        else if (pc.norm == 2)
            norm = QStringLiteral("ntsc-");
        else
            norm = normFromFrameRate(s.videoFrameRate);
        w.rowPieces << QStringLiteral("-target ") + norm + X.mid(1);
        w.suffix = targetSuffix(pc);
        w.dropVideoEncoder = true;
        w.dropAudioEncoder = true;
    }
    return w;
}

bool validRational(const TRational &r)
{
    return r.num > 0 && r.den > 0;
}

bool sameRational(const TRational &a, const TRational &b)
{
    return int64_t(a.num) * b.den == int64_t(b.num) * a.den;
}

TRational squareIfUnknown(const TRational &r)
{
    return validRational(r) ? r : TRational{1, 1};
}

TRational reduced(int64_t num, int64_t den)
{
    int n = 0, d = 0;
    av_reduce(&n, &d, num, den, std::numeric_limits<int>::max());
    return {n, d};
}

QString rationalText(const TRational &r)
{
    return r.den == 1 ? QString::number(r.num)
                      : QString::number(r.num) + QLatin1Char('/') + QString::number(r.den);
}

// The frame size after the job's own crop and pad, before any scaling.
QSize editedFrameSize(const OptionSnapshot &s)
{
    int w = s.videoWidth, h = s.videoHeight;
    const int cropTop = intOrZero(s.cropTop), cropBottom = intOrZero(s.cropBottom);
    const int cropLeft = intOrZero(s.cropLeft), cropRight = intOrZero(s.cropRight);
    if (s.crop && (cropTop > 0 || cropBottom > 0 || cropLeft > 0 || cropRight > 0)) {
        w -= cropLeft + cropRight;
        h -= cropTop + cropBottom;
    }
    if (s.pad) {
        auto even = [](int v) { return std::max(0, v - v % 2); };
        w += even(intOrZero(s.padLeft)) + even(intOrZero(s.padRight));
        h += even(intOrZero(s.padTop)) + even(intOrZero(s.padBottom));
    }
    return {w, h};
}

QSize parsedSize(const QString &size)
{
    const QStringList wh = size.split(QLatin1Char('x'));
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// Sample aspect the scale filter gives a picture of `from` pixels scaled to `to`: the one that
// keeps its display aspect.
TRational scaledSampleAspect(const TRational &sar, const QSize &from, const QSize &to)
{
    if (from == to || from.isEmpty() || to.isEmpty())
        return sar;
    return reduced(int64_t(sar.num) * to.height() * from.width(),
                   int64_t(sar.den) * to.width() * from.height());
}

bool joinTouchesPicture(const OptionSnapshot &s, const Working &w)
{
    const QString x = w.X.mid(1);
    return s.join.active && s.videoStreamIndex >= 0 && s.join.width > 0 && s.join.height > 0 &&
           !isAudioFormat(x) && x != QLatin1String("vcd") && x != QLatin1String("dvd");
}

// A picture of `from` pixels at sample aspect sar scaled to fit into `to` at sample aspect target
// and padded with black bars to `to`, centred.
QStringList fitFilters(const QSize &from, const TRational &sar, const QSize &to, const TRational &target)
{
    // Display aspect of the picture in pixels of the target's sample aspect.
    const double aspect =
        double(from.width()) * sar.num * target.den / (double(from.height()) * sar.den * target.num);
    auto even = [](double v) { return std::max(2, int(std::lround(v / 2)) * 2); };
    int w = even(to.height() * aspect), h = to.height();
    if (w > to.width()) {
        w = to.width();
        h = std::min(to.height(), even(to.width() / aspect));
    }
    QStringList filters{QString::asprintf("scale=%d:%d", w, h),
                        QStringLiteral("setsar=") + QString::number(target.num) + QLatin1Char('/') +
                            QString::number(target.den)};
    if (w != to.width() || h != to.height())
        filters << QString::asprintf("pad=%d:%d:%d:%d:black", to.width(), to.height(),
                                     ((to.width() - w) / 2) & ~1, ((to.height() - h) / 2) & ~1);
    return filters;
}

// The filters that put this part's picture into the joined run's frame: scaled to fit at the
// first part's sample aspect and padded to its size (letterbox), so nothing is squeezed. Empty
// when the part's plain scaling already gives that frame.
QStringList joinFitFilters(const OptionSnapshot &s, const QString &frameSize)
{
    const QSize from = editedFrameSize(s);
    QSize to = frameSize.isEmpty() ? QSize(s.join.width, s.join.height) : parsedSize(frameSize);
    if (from.isEmpty() || to.isEmpty())
        return {};
    const TRational sar = squareIfUnknown(s.sampleAspect);
    const QString plainScale = QString::asprintf("scale=%d:%d", to.width(), to.height());
    if (!validRational(s.join.sampleAspect)) {
        // A chosen aspect ratio decides how every part looks; only the size is made equal.
        return from == to && frameSize.isEmpty() ? QStringList() : QStringList{plainScale};
    }
    const TRational target = s.join.sampleAspect;
    if (sameRational(scaledSampleAspect(sar, from, to), target))
        return from == to && frameSize.isEmpty() ? QStringList() : QStringList{plainScale};

    return fitFilters(from, sar, to, target);
}

// The sample aspect of a frame of `to` pixels shown at the chosen aspect ratio; square pixels
// when the source's aspect is kept.
TRational chosenSampleAspect(const ParamChoices &pc, const QSize &to)
{
    if (pc.aspectRatio <= 0)
        return {1, 1};
    const QStringList ab = ParamItems::caption(ParamItems::aspectRatios(), pc.aspectRatio).split(QLatin1Char(':'));
    const int a = ab.size() == 2 ? ab[0].toInt() : 0, b = ab.size() == 2 ? ab[1].toInt() : 0;
    if (a <= 0 || b <= 0)
        return {1, 1};
    return reduced(int64_t(a) * to.height(), int64_t(b) * to.width());
}

// A chosen frame size of the other shape than the source's upright picture (a phone's portrait
// clip into a 16:9 size): scaled to fit and padded, so nothing is squeezed. Empty when the shapes
// agree, where the plain scaling stays.
QStringList shapeFitFilters(const OptionSnapshot &s, const QString &frameSize)
{
    if (frameSize.isEmpty())
        return {};
    const QSize from = editedFrameSize(s), to = parsedSize(frameSize);
    if (from.isEmpty() || to.isEmpty())
        return {};
    const TRational sar = squareIfUnknown(s.sampleAspect);
    const TRational target = chosenSampleAspect(s.params, to);
    const int64_t fromWide = int64_t(from.width()) * sar.num, fromHigh = int64_t(from.height()) * sar.den;
    const int64_t toWide = int64_t(to.width()) * target.num, toHigh = int64_t(to.height()) * target.den;
    const bool portraitIntoLandscape = fromWide < fromHigh && toWide > toHigh;
    const bool landscapeIntoPortrait = fromWide > fromHigh && toWide < toHigh;
    if (!portraitIntoLandscape && !landscapeIntoPortrait)
        return {};
    return fitFilters(from, sar, to, target);
}

bool containerTakesCodec(const QString &targetName, const QString &codecName);

// The encoder the container writes its sound with when none is named.
QString defaultAudioEncoder(const QString &targetName)
{
    const QByteArray name = targetName.toUtf8();
    const AVOutputFormat *muxer = av_guess_format(nullptr, name.constData(), nullptr);
    const AVCodec *codec = muxer ? avcodec_find_encoder(muxer->audio_codec) : nullptr;
    return codec ? QString::fromLatin1(codec->name) : QStringLiteral("aac");
}

// Whether the output's video is H.264: named, or the container's own video encoder.
bool writesH264(const Working &w, const QString &targetName)
{
    // VCD/DVD and SWF write their own video, whatever encoder was chosen.
    if (w.dropVideoEncoder)
        return false;
    if (w.V == QLatin1String("libx264") || w.V == QLatin1String("h264"))
        return true;
    if (!w.V.isEmpty())
        return false;
    const QByteArray name = targetName.toUtf8();
    const AVOutputFormat *muxer = av_guess_format(nullptr, name.constData(), nullptr);
    return muxer && muxer->video_codec == AV_CODEC_ID_H264;
}

} // namespace

JoinShape joinShapeOf(const OptionSnapshot &first)
{
    JoinShape j;
    j.active = true;
    const Working w = workingValues(first);
    const QString x = w.X.mid(1);
    // A VCD or DVD target sets its own picture and sound.
    if (x == QLatin1String("vcd") || x == QLatin1String("dvd"))
        return j;
    if (first.videoStreamIndex >= 0 && !isAudioFormat(x)) {
        const QSize edited = editedFrameSize(first);
        const QSize out = w.S.isEmpty() ? outputFrameSize(first) : parsedSize(w.S);
        j.width = out.width();
        j.height = out.height();
        if (first.params.aspectRatio <= 0)
            j.sampleAspect = shapeFitFilters(first, w.S).isEmpty()
                                 ? scaledSampleAspect(squareIfUnknown(first.sampleAspect), edited, out)
                                 : TRational{1, 1}; // fitted into the frame in square pixels
        if (validRational(first.videoRate))
            j.frameRate = first.videoRate;
    }
    if (first.hasAudio && w.C != QLatin1String("3")) {
        j.sampleRate = w.R.isEmpty() ? first.audioSampleRate : w.R.toInt();
        j.channels = w.C.isEmpty() ? first.audioChannels : w.C.toInt();
    }
    return j;
}

bool soundBreaksJoin(const OptionSnapshot &part)
{
    if (!part.join.active || part.params.audioChannels == ParamItems::ChannelsNone)
        return false;
    return part.hasAudio != (part.join.sampleRate > 0);
}

QString joinSoundMessage(const QStringList &names)
{
    return QStringLiteral("Achtung: beim Verbinden haben nicht alle Videos Ton wie das erste (") +
           names.join(QStringLiteral(", ")) +
           QStringLiteral(") !\nIm verbundenen Video laufen Bild und Ton danach auseinander. "
                          "Audio auf \"Ohne\" stellen oder diese Videos einzeln konvertieren.");
}

QString atempoChain(double factor)
{
    if (factor <= 0 || std::abs(factor - 1) < 1e-9)
        return {};
    // The picture lasts `factor` times as long; the sound's tempo is the inverse.
    double tempo = 1 / factor;
    QStringList links;
    while (tempo > 2 + 1e-9) {
        links << QStringLiteral("atempo=2");
        tempo /= 2;
    }
    while (tempo < 0.5 - 1e-9) {
        links << QStringLiteral("atempo=0.5");
        tempo /= 0.5;
    }
    if (std::abs(tempo - 1) > 1e-9)
        links << QStringLiteral("atempo=") + numberText(tempo);
    return links.join(QLatin1Char(','));
}

TOutputOptions buildOutputOptions(const OptionSnapshot &s)
{
    const ParamChoices &pc = s.params;
    QString text;

    // 1. Working values, with the format row's (step 6) already in.
    const Working w = workingValues(s);
    const StreamPlan plan = planStreams(s);
    const QString base = s.outputFolder + QFileInfo(s.sourceFile).completeBaseName();
    QString C = w.C, R = w.R, S = w.S, F = w.F, A = w.A, V = w.V;
    const QString X = w.X;
    const bool noAudio = C == QLatin1String("3");
    // "Ton anpassen": the sound is stretched with the picture.
    const bool soundFollowsSpeed = pc.speed != 0 && pc.speedAudio && !noAudio && s.hasAudio;

    // 2. Bit rates, typed texts as they stand. A VCD's video runs at the fixed rate its target
    // sets; an own -b:v would stay in force and the MPEG-1 encoder refuses anything else.
    append(text, QStringLiteral("-b:a ") + pc.audioBitRate + QLatin1Char('k'));
    if (X != QLatin1String(".vcd"))
        append(text, QStringLiteral("-b:v ") + pc.videoBitRate + QLatin1Char('k'));

    // 3. Volume.
    if (pc.volumeChecked)
        append(text, QStringLiteral("-vol ") + pc.volumeText);

    // 4. Aspect ratio.
    if (pc.aspectRatio > 0)
        append(text,
               QStringLiteral("-aspect ") + ParamItems::caption(ParamItems::aspectRatios(), pc.aspectRatio));

    // 5. Length of the range. "-t" counts output time, after setpts has stretched the picture:
    // the whole range at the changed speed lasts its length times the factor. Sound alone keeps
    // its speed unless it follows the picture's, so an output without picture then keeps the
    // range's own length.
    // A slowed range lasts longer than the range itself: sound that keeps its speed would run on
    // past the range's end into what the user cut away, so it ends where the range ends.
    QString soundToRangeEnd;
    if (isPartialRange(s)) {
        const double seconds = (s.endTime - s.startTime) / 1000000.0;
        const bool stretched =
            pc.speed != 0 && ((s.videoStreamIndex >= 0 && !isAudioFormat(X.mid(1))) || soundFollowsSpeed);
        append(text,
               QStringLiteral("-t ") + numberText(stretched ? seconds * speedFactor(pc.speed) : seconds));
        if (stretched && !soundFollowsSpeed && speedFactor(pc.speed) > 1 && s.hasAudio && !noAudio)
            soundToRangeEnd = QStringLiteral("atrim=duration=") + numberText(seconds);
    } else if (soundFollowsSpeed && s.duration > 0) {
        // The whole video: the picture's last frame would be held past the end of the sound
        // (its own length counts unstretched), so both end at the stretched length.
        append(text, QStringLiteral("-t ") + numberText(s.duration / 1000000.0 * speedFactor(pc.speed)));
    }

    // 6. Format row.
    for (const QString &piece : w.rowPieces)
        append(text, piece);
    const QString suffix = w.suffix;

    // A joined run: what the format leaves on "Quelle" becomes the first part's.
    bool soundReshaped = false;
    if (s.join.active && !noAudio && s.hasAudio) {
        if (R.isEmpty() && s.join.sampleRate > 0 && s.audioSampleRate != s.join.sampleRate) {
            R = QString::number(s.join.sampleRate);
            soundReshaped = true;
        }
        if (C.isEmpty() && s.join.channels > 0 && s.audioChannels != s.join.channels) {
            C = QString::number(s.join.channels);
            soundReshaped = true;
        }
    }
    const bool divx = V == QLatin1String("divx");
    if (joinTouchesPicture(s, w) && F.isEmpty() && !divx && validRational(s.join.frameRate) &&
        !(validRational(s.videoRate) && sameRational(s.videoRate, s.join.frameRate)))
        F = rationalText(s.join.frameRate);

    // 7. Audio and rate pieces.
    if (!C.isEmpty())
        append(text, QStringLiteral("-ac ") + C);
    if (noAudio)
        append(text, QStringLiteral("-an "));
    if (!R.isEmpty())
        append(text, QStringLiteral("-ar ") + R);
    if (!F.isEmpty())
        append(text, QStringLiteral("-r ") + F);

    // 8. Audio encoder.
    if (!w.dropAudioEncoder) {
        if (A == QLatin1String("mp3"))
            A = QStringLiteral("libmp3lame");
        // An audio-only container holds one kind of stream: a chosen encoder it cannot take
        // gives way to the format's own.
        if (isAudioFormat(X.mid(1)) && !A.isEmpty()) {
            const QString own = ownAudioEncoder(X.mid(1));
            if (A != own && !containerTakesEncoder(QStringLiteral("x") + suffix, A))
                A = own;
        }
        // A copied stream takes no sample rate, channel or tempo change.
        const QString encoded = A;
        if (s.audioCopy && !soundReshaped && !soundFollowsSpeed && soundToRangeEnd.isEmpty())
            A = QStringLiteral("copy");
        if (!A.isEmpty() && !noAudio)
            append(text, QStringLiteral("-c:a ") + A);
        if (A == QLatin1String("aac"))
            append(text, QStringLiteral("-astrict experimental"));
        // The copy was allowed for the first sound track; a further one the container cannot
        // hold as it is gets encoded.
        if (A == QLatin1String("copy"))
            for (int k = 0; k < plan.soundCodecs.size(); ++k)
                if (!containerTakesCodec(base + suffix, plan.soundCodecs[k]))
                    append(text, QStringLiteral("-c:a:") + QString::number(k) + QLatin1Char(' ') +
                                     (encoded.isEmpty() ? defaultAudioEncoder(base + suffix) : encoded));
    }

    // 9. Video encoder.
    if (w.dropVideoEncoder) {
        V.clear();
    } else {
        if (V == QLatin1String("xvid")) {
            V = QStringLiteral("libxvid");
        } else if (V == QLatin1String("qsv")) {
            V = QStringLiteral("h264_qsv");
        } else if (V == QLatin1String("divx")) {
            V.clear();
            append(text, QStringLiteral("-c:v mpeg4 -tag:v DIVX -vstrict unofficial"));
            if (F.isEmpty())
                append(text, QStringLiteral("-r 15"));
        }
        // Burnt-in subtitles change the picture: it is encoded anew.
        if (!s.videoOutputHook && s.videoCopy && plan.burnSubtitle < 0)
            V = QStringLiteral("copy");
        if (!V.isEmpty())
            append(text, QStringLiteral("-c:v ") + V);
    }

    // 10 to 12. Filter chain, watermark, -vf piece.
    QString chain = videoFilterChain(s, S);
    // A watermark place without a picture has nothing to overlay ("movie=" alone fails every
    // task); the windows send the user back to "ohne" before a run.
    if (s.watermarkPosition > WatermarkNone && !s.watermarkPath.isEmpty())
        chain = watermarkGraph(chain, s.watermarkPosition, s.watermarkPath);
    if (!chain.isEmpty())
        append(text, QStringLiteral("-vf ") + engine::quoteOptionValue(chain));
    if (soundFollowsSpeed)
        append(text, QStringLiteral("-af ") + engine::quoteOptionValue(atempoChain(speedFactor(pc.speed))));
    else if (!soundToRangeEnd.isEmpty())
        append(text, QStringLiteral("-af ") + engine::quoteOptionValue(soundToRangeEnd));

    // 13. x264 threads, muxing queue, no subtitles. H.264 in 4:2:0, whatever the source has:
    // 4:4:4 or 4:2:2 H.264 (screen recordings, some cameras) plays on few TVs and phones.
    if (V == QLatin1String("libx264") && s.processorCount > 1)
        append(text, QStringLiteral("-threads ") + QString::number(s.processorCount));
    if (V != QLatin1String("copy") && s.videoStreamIndex >= 0 && !isAudioFormat(X.mid(1)) &&
        writesH264(w, base + suffix))
        append(text, QStringLiteral("-pix_fmt yuv420p"));
    // The engine keeps the source's tags and chapters unless told otherwise, so the usual text
    // stays as it was.
    if (!pc.keepMetadata)
        append(text, QStringLiteral("-map_metadata -1 -map_chapters -1"));
    for (const QString &piece : plan.pieces)
        append(text, piece);
    append(text, QStringLiteral("-max_muxing_queue_size 4096"));
    if (!plan.subtitlesKept)
        append(text, QStringLiteral("-sn"));

    // 14. Target name.

    TOutputOptions rec;
    rec.FileName = numberedTargetName(base, suffix, s.overwrite, s.fileExists);
    rec.Options = text.toUtf8();
    rec.VideoOutputHook = s.videoOutputHook;
    rec.VideoHookBitsPixel = 32;
    return rec;
}

BuiltOptions buildOptions(const OptionSnapshot &s)
{
    BuiltOptions b;
    b.output = buildOutputOptions(s);
    b.input = buildInputOptions(s);
    b.targetName = b.output.FileName;
    const StreamPlan plan = planStreams(s);
    b.notes = plan.notes;
    b.streams = plan.listing;
    return b;
}

QString numberedTargetName(const QString &base, const QString &suffix, bool overwrite,
                           const std::function<bool(const QString &)> &fileExists)
{
    auto exists = [&](const QString &name) {
        return fileExists ? fileExists(name) : QFileInfo::exists(name);
    };
    const QString first = base + QStringLiteral("_New") + suffix;
    if (overwrite || !exists(first))
        return first;
    for (int n = 1;; ++n) {
        const QString candidate = base + QStringLiteral("_New") + QString::number(n) + suffix;
        if (!exists(candidate) || n == std::numeric_limits<int>::max())
            return candidate;
    }
}

double speedFactor(int position)
{
    return shownSpeedFactor(position);
}

QString normFromFrameRate(double fps)
{
    auto near = [fps](double v) { return std::abs(fps - v) < 0.01; };
    if (near(29.97) || near(30000.0 / 1001) || near(59.94) || near(60000.0 / 1001) || near(23.976) ||
        near(24000.0 / 1001) || near(30))
        return QStringLiteral("ntsc-");
    return QStringLiteral("pal-");
}

QString targetSuffix(const ParamChoices &pc)
{
    const QString x = pc.formatCaption().toLower();
    if (x == QLatin1String("vcd") || x == QLatin1String("dvd"))
        return QLatin1Char('_') + pc.normCaption().toLower() + QLatin1Char('_') + x + QStringLiteral(".mpg");
    if (x == QLatin1String("psp"))
        return QStringLiteral("_psp.mp4");
    if (x == QLatin1String("ipod"))
        return QStringLiteral("_ipod.mp4");
    if (x == QLatin1String("rm10"))
        return QStringLiteral("_rv10.rm");
    if (x == QLatin1String("rm20"))
        return QStringLiteral("_rv20.rm");
    return QLatin1Char('.') + x;
}

namespace {

// 1: the muxer of the target name can hold the codec; anything else (no muxer, no, unknown): not.
bool containerTakes(const QString &targetName, AVCodecID id)
{
    if (id == AV_CODEC_ID_NONE)
        return false;
    const QByteArray name = targetName.toUtf8();
    const AVOutputFormat *muxer = av_guess_format(nullptr, name.constData(), nullptr);
    if (!muxer)
        return false;
    // A raw stream muxer (mp3, ac3, adts ...) takes its own codec, which its codec query may not
    // list.
    if (id == muxer->audio_codec || id == muxer->video_codec)
        return true;
    return avformat_query_codec(muxer, id, FF_COMPLIANCE_NORMAL) == 1;
}

} // namespace

bool containerTakesEncoder(const QString &targetName, const QString &encoderName)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName.toUtf8().constData());
    return codec && containerTakes(targetName, codec->id);
}

bool audioCopyFits(const ParamChoices &pc, const QString &probedAudioCodec)
{
    if (pc.audioChannels > 0 || pc.audioSampleRate > 0 || pc.volumeChecked ||
        (pc.speedAudio && pc.speed != 0))
        return false;
    // Rows that name their own audio encoder or audio settings (sample rate, channels).
    static const QStringList ownAudio = {
        QStringLiteral("vcd"),  QStringLiteral("dvd"),  QStringLiteral("3gp"),  QStringLiteral("flv"),
        QStringLiteral("swf"),  QStringLiteral("ipod"), QStringLiteral("ogg"),  QStringLiteral("psp"),
        QStringLiteral("rm10"), QStringLiteral("rm20"), QStringLiteral("webm"), QStringLiteral("wmv"),
        QStringLiteral("wma")};
    if (ownAudio.contains(pc.formatCaption().toLower()))
        return false;
    const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(probedAudioCodec.toUtf8().constData());
    return d && containerTakes(QStringLiteral("x") + targetSuffix(pc), d->id);
}

QSize outputFrameSize(const OptionSnapshot &s)
{
    const ParamChoices &pc = s.params;
    const QString x = pc.formatCaption().toLower();
    QString size = s.videoCopy ? QString() : frameSizeValue(pc);
    if (x == QLatin1String("psp") || x == QLatin1String("ipod"))
        size = QStringLiteral("320x240");
    if (!size.isEmpty()) {
        const QStringList wh = size.split(QLatin1Char('x'));
        if (wh.size() == 2)
            return {wh[0].toInt(), wh[1].toInt()};
    }
    if (x == QLatin1String("vcd") || x == QLatin1String("dvd")) {
        const bool ntsc =
            pc.norm == 2 || (pc.norm == 0 && normFromFrameRate(s.videoFrameRate) == QLatin1String("ntsc-"));
        if (x == QLatin1String("dvd"))
            return {720, ntsc ? 480 : 576};
        return {352, ntsc ? 240 : 288};
    }
    return editedFrameSize(s);
}

namespace {

using engine::media::SourceTrack;
using engine::media::SourceTracks;

// "ac3, deu" or "subrip": a stream's codec and its language, for notes and listings.
QString trackWords(const SourceTrack &t)
{
    return t.language.isEmpty() ? t.codec : t.codec + QStringLiteral(", ") + t.language;
}

QString trackName(const SourceTrack &t)
{
    return QStringLiteral("#0:") + QString::number(t.index);
}

// A subtitle whose cues are text a decoder can read: it can be converted to another text
// format and drawn by the subtitles filter.
bool textSubtitle(const SourceTrack &t)
{
    if (t.bitmapSubtitle)
        return false;
    const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(t.codec.toUtf8().constData());
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB) && avcodec_find_decoder(d->id);
}

bool containerTakesCodec(const QString &targetName, const QString &codecName)
{
    const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(codecName.toUtf8().constData());
    return d && containerTakes(targetName, d->id);
}

// How many sound tracks the format keeps: several in the containers made for it, none in the
// raw video streams, one everywhere else (AVI, FLV, the discs, the sound formats ...).
int soundCapacity(const QString &x)
{
    static const QStringList several = {QStringLiteral("mkv"), QStringLiteral("mp4"), QStringLiteral("mov"),
                                        QStringLiteral("webm")};
    if (several.contains(x))
        return std::numeric_limits<int>::max();
    if (x == QLatin1String("m1v") || x == QLatin1String("m2v"))
        return 0;
    return 1;
}

// MOV is left out: its muxer writes no cover (only the MP4 kind of the family does) and drops
// the stream without a word.
bool holdsCovers(const QString &x)
{
    return x == QLatin1String("mp4") || x == QLatin1String("mkv") || x == QLatin1String("mp3");
}

// Whether the source is more than one picture with one sound track, so that the engine's own
// choice of streams would lose something (or the user took something away).
bool needsMapping(const OptionSnapshot &s)
{
    if (s.tracks.isEmpty())
        return false;
    if (!s.untickedTracks.isEmpty())
        return true;
    int pictures = 0, sounds = 0;
    for (const SourceTrack &t : s.tracks) {
        if (t.type == 's' || (t.type == 'v' && t.cover))
            return true;
        pictures += t.type == 'v';
        sounds += t.type == 'a';
    }
    return pictures > 1 || sounds > 1;
}

} // namespace

StreamPlan planStreams(const OptionSnapshot &s)
{
    StreamPlan plan;
    if (!needsMapping(s))
        return plan;
    // Parts of a joined run must come out alike to be joined: each keeps the picture and the
    // sound the engine picks by itself, as before, whatever tracks its source has.
    if (s.join.active) {
        plan.notes << QStringLiteral("Beim Zusammenfügen behält jedes Teil eine Bild- und eine Tonspur; "
                                     "weitere Tonspuren, Untertitel und Titelbilder entfallen.");
        return plan;
    }
    plan.named = true;
    const ParamChoices &pc = s.params;
    const QString x = pc.formatCaption().toLower();
    const QString formatName = pc.formatCaption();
    const QString target = QStringLiteral("x") + targetSuffix(pc);
    const bool audioFormat = isAudioFormat(x);
    const bool picture = s.videoStreamIndex >= 0 && !audioFormat;
    auto unticked = [&](const SourceTrack &t) { return s.untickedTracks.contains(t.index); };
    auto leftOut = [&](const QString &what, const SourceTrack &t) {
        plan.notes << what + QLatin1Char(' ') + trackName(t) + QStringLiteral(" (") + trackWords(t) +
                          QStringLiteral(") passt nicht in ") + formatName +
                          QStringLiteral(" und wird weggelassen.");
    };

    // The picture: the one the edit window shows; further moving pictures are not converted.
    if (picture) {
        plan.pieces << QStringLiteral("-map 0:") + QString::number(s.videoStreamIndex);
        for (const SourceTrack &t : s.tracks)
            if (t.index == s.videoStreamIndex)
                plan.listing << trackName(t) + QStringLiteral(" -> Bild (") + t.codec + QLatin1Char(')');
        for (const SourceTrack &t : s.tracks)
            if (t.type == 'v' && !t.cover && t.index != s.videoStreamIndex && !unticked(t))
                plan.notes << QStringLiteral("Bildspur ") + trackName(t) + QStringLiteral(" (") + t.codec +
                                  QStringLiteral(") wird weggelassen: nur eine Bildspur wird umgewandelt.");
    }

    // Covers, where the format keeps them; a cover the edit window took as the picture is that.
    for (const SourceTrack &t : s.tracks) {
        if (t.type != 'v' || !t.cover || unticked(t) || (picture && t.index == s.videoStreamIndex))
            continue;
        if (holdsCovers(x)) {
            plan.pieces << QStringLiteral("-map 0:") + QString::number(t.index);
            plan.coverKept = true;
            plan.listing << trackName(t) + QStringLiteral(" -> Titelbild (") + t.codec + QLatin1Char(')');
        } else {
            leftOut(QStringLiteral("Titelbild"), t);
        }
    }

    // Sound tracks: all or the first, as many as the format keeps; none with "Ohne".
    if (pc.audioChannels != ParamItems::ChannelsNone) {
        SourceTracks sounds;
        for (const SourceTrack &t : s.tracks)
            if (t.type == 'a' && !unticked(t))
                sounds << t;
        if (pc.audioTracks == ParamItems::AudioTracksFirst && sounds.size() > 1)
            sounds.resize(1);
        const int capacity = soundCapacity(x);
        for (int i = 0; i < sounds.size(); ++i) {
            const SourceTrack &t = sounds[i];
            if (i >= capacity) {
                if (capacity == 0)
                    leftOut(QStringLiteral("Tonspur"), t);
                else
                    plan.notes << QStringLiteral("Tonspur ") + trackName(t) + QStringLiteral(" (") +
                                      trackWords(t) + QStringLiteral(") wird weggelassen: ") + formatName +
                                      QStringLiteral(" nimmt nur eine Tonspur auf.");
                continue;
            }
            plan.pieces << QStringLiteral("-map 0:") + QString::number(t.index);
            plan.soundCodecs << t.codec;
            plan.listing << trackName(t) + QStringLiteral(" -> Ton ") + QString::number(i + 1) +
                                QStringLiteral(" (") + trackWords(t) + QLatin1Char(')');
        }
    }

    // Subtitles.
    SourceTracks subtitles;
    for (const SourceTrack &t : s.tracks)
        if (t.type == 's')
            subtitles << t;
    if (subtitles.isEmpty() || pc.subtitles == ParamItems::SubtitlesNone)
        return plan;

    if (pc.subtitles == ParamItems::SubtitlesBurn) {
        if (!picture) {
            plan.notes << formatName +
                              QStringLiteral(" hat kein Bild: die Untertitel werden nicht eingebrannt.");
            return plan;
        }
        int chosen = -1;
        if (pc.burnSubtitle >= 0) {
            if (pc.burnSubtitle >= subtitles.size()) {
                plan.notes << QStringLiteral(
                                  "Die Quelle hat keinen Untertitel Nr. %1 (nur %2): es wird keiner "
                                  "eingebrannt.")
                                  .arg(pc.burnSubtitle)
                                  .arg(subtitles.size());
                return plan;
            }
            chosen = pc.burnSubtitle;
        } else {
            for (int k = 0; k < subtitles.size() && chosen < 0; ++k)
                if (!unticked(subtitles[k]) && textSubtitle(subtitles[k]))
                    chosen = k;
            if (chosen < 0) {
                plan.notes << QStringLiteral(
                    "Die Quelle hat keinen Text-Untertitel: es wird keiner eingebrannt.");
                return plan;
            }
        }
        const SourceTrack &t = subtitles[chosen];
        if (!textSubtitle(t)) {
            // The subtitles filter draws text cues only.
            plan.notes << QStringLiteral("Untertitel ") + trackName(t) + QStringLiteral(" (") +
                              trackWords(t) +
                              QStringLiteral(") ist kein Text-Untertitel und kann nicht eingebrannt werden.");
            return plan;
        }
        plan.burnSubtitle = chosen;
        if (!plan.listing.isEmpty())
            plan.listing.first() += QStringLiteral(" mit Untertitel ") + trackName(t) + QStringLiteral(" (") +
                                    trackWords(t) + QStringLiteral(") eingebrannt");
        return plan;
    }

    // Kept as streams: MKV copies what it can hold and turns other text into SRT; MP4, MOV and
    // 3GP hold text as mov_text, WebM as WebVTT; other formats hold none.
    const bool mkv = x == QLatin1String("mkv");
    QString textCodec;
    if (x == QLatin1String("mp4") || x == QLatin1String("mov") || x == QLatin1String("3gp"))
        textCodec = QStringLiteral("mov_text");
    else if (x == QLatin1String("webm"))
        textCodec = QStringLiteral("webvtt");
    QStringList converted;
    bool anyCopied = false;
    int k = 0;
    for (const SourceTrack &t : subtitles) {
        if (unticked(t))
            continue;
        QString codec;
        if (mkv && containerTakesCodec(target, t.codec)) {
            codec = QStringLiteral("copy");
            anyCopied = true;
        } else if (mkv && textSubtitle(t)) {
            codec = QStringLiteral("srt");
            converted << QStringLiteral("-c:s:") + QString::number(k) + QStringLiteral(" srt");
        } else if (!textCodec.isEmpty() && textSubtitle(t)) {
            codec = textCodec;
        } else {
            leftOut(QStringLiteral("Untertitel"), t);
            continue;
        }
        plan.pieces << QStringLiteral("-map 0:") + QString::number(t.index);
        plan.listing << trackName(t) + QStringLiteral(" -> Untertitel ") + QString::number(k + 1) +
                            QStringLiteral(" (") + trackWords(t) +
                            (codec == QLatin1String("copy") ? QString() : QStringLiteral(" -> ") + codec) +
                            QLatin1Char(')');
        ++k;
    }
    if (k == 0)
        return plan;
    plan.subtitlesKept = true;
    if (mkv) {
        if (anyCopied)
            plan.pieces << QStringLiteral("-c:s copy");
        plan.pieces << converted;
    } else {
        plan.pieces << QStringLiteral("-c:s ") + textCodec;
    }
    return plan;
}

QString chooseAacEncoder(const std::function<bool(const char *)> &encoderExists)
{
    for (const char *name : {"libfdk_aac", "libaacplus", "libfaac", "libvo_aacenc"})
        if (encoderExists && encoderExists(name))
            return QString::fromLatin1(name);
    return QStringLiteral("aac");
}

QString availableAacEncoder()
{
    static const QString choice =
        chooseAacEncoder([](const char *name) { return avcodec_find_encoder_by_name(name) != nullptr; });
    return choice;
}

} // namespace vidmaro
