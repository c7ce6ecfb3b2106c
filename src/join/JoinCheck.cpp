/*
 * Checks a join in three steps and builds the German texts that report the result. First, the
 * joined video is written under a temporary ".part" name, and the muxer is taken from the real
 * target's extension. Second, the ffprobe packet lists of the parts and of the joined video are
 * reduced to one span each for the first picture stream and the first sound stream. These spans
 * are then compared within a tolerance made from frame lengths. Third, before the join starts, the
 * "-show_streams" blocks of each video are parsed and compared with those of the first video, so a
 * file whose tracks differ can be named and left out.
 */
#include "join/JoinCheck.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vidmaro::join {

QString joinPartName(const QString &target)
{
    return target + QStringLiteral(".part");
}

QString muxerForFile(const QString &fileName)
{
    // The name is encoded as the file system expects it, because av_guess_format matches only the
    // extension of the C string it is given.
    const QByteArray name = QFile::encodeName(fileName);
    const AVOutputFormat *format = av_guess_format(nullptr, name.constData(), nullptr);
    return format && format->name ? QString::fromLatin1(format->name) : QString();
}

QStringList packetProbeArguments(const QString &path)
{
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-hide_banner"),
            QStringLiteral("-show_entries"),
            QStringLiteral("packet=codec_type,stream_index,pts_time,dts_time,duration_time"),
            QStringLiteral("-of"),
            QStringLiteral("compact"),
            QStringLiteral("-i"),
            QStringLiteral("file:") + path};
}

namespace {

// Running extent of one stream while packets are read; first starts at the largest double and end
// at the lowest, so the first packet's min and max set both.
struct Extent {
    QString type;
    double first = std::numeric_limits<double>::max();
    double end = std::numeric_limits<double>::lowest();
    int packets = 0;
};

// A missing field or text that does not parse fails here, and so do infinities and NaN, so such a
// time never widens a span.
bool number(const QString &text, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

StreamSpan spanOf(const Extent &e)
{
    StreamSpan s;
    s.packets = e.packets;
    // A stream whose packets end before they start gives zero seconds, not a negative span.
    s.seconds = e.packets > 0 ? std::max(0.0, e.end - e.first) : 0;
    return s;
}

} // namespace

MediaSpans parsePacketSpans(const QString &ffprobeOutput)
{
    // By stream index, so the first stream of each kind can be picked afterwards.
    QMap<int, Extent> streams;
    // Splitting on '\n' alone works for CRLF output too, because each line is trimmed before it is
    // checked.
    const QStringList lines = ffprobeOutput.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("packet|")))
            continue;
        QHash<QString, QString> fields;
        for (const QString &field : line.split(QLatin1Char('|'))) {
            // eq > 0 skips the leading "packet" token, which has no '=', and any field whose key
            // would be empty.
            const qsizetype eq = field.indexOf(QLatin1Char('='));
            if (eq > 0)
                fields.insert(field.left(eq), field.mid(eq + 1));
        }
        const QString type = fields.value(QStringLiteral("codec_type"));
        if (type != QLatin1String("video") && type != QLatin1String("audio"))
            continue;
        bool indexOk = false;
        const int index = fields.value(QStringLiteral("stream_index")).toInt(&indexOk);
        double time = 0;
        // The decoding time is tried only when the presentation time fails; a packet with neither
        // time, or with an unreadable stream index, is not counted.
        if (!indexOk || (!number(fields.value(QStringLiteral("pts_time")), time) &&
                         !number(fields.value(QStringLiteral("dts_time")), time)))
            continue;
        double duration = 0;
        if (!number(fields.value(QStringLiteral("duration_time")), duration) || duration < 0)
            duration = 0;
        // Nothing before 0 is played: the sound codec's priming, the lead-in of an exact cut.
        if (time < 0 && time + duration <= 0)
            continue;
        Extent &e = streams[index];
        e.type = type;
        e.first = std::min(e.first, std::max(time, 0.0));
        e.end = std::max(e.end, time + duration);
        ++e.packets;
    }
    MediaSpans spans;
    // QMap walks its keys in ascending order, so the lowest-numbered video stream and the
    // lowest-numbered audio stream win. Later streams of the same kind are ignored, because kind
    // is already present.
    for (const Extent &e : streams) {
        StreamSpan &kind = e.type == QLatin1String("video") ? spans.video : spans.audio;
        if (!kind.present())
            kind = spanOf(e);
    }
    return spans;
}

LengthVerdict judgeJoinedLengths(const QList<MediaSpans> &parts, const MediaSpans &joined)
{
    LengthVerdict verdict;
    // With no parts, the verdict keeps ok false and has no checks.
    if (parts.isEmpty())
        return verdict;
    const int n = int(parts.size());
    double videoFrame = 0;
    // The picture frame comes only from the first part that has video; later parts do not change
    // it.
    for (const MediaSpans &p : parts)
        if (p.video.present()) {
            videoFrame = p.video.packetSeconds();
            break;
        }
    // The sound frame is the longest mean packet length of the joined video and of all parts, so a
    // tolerance is never made smaller by a part with short packets.
    double soundFrame = joined.audio.packetSeconds();
    for (const MediaSpans &p : parts)
        soundFrame = std::max(soundFrame, p.audio.packetSeconds());

    // The times ffprobe prints have six decimals.
    constexpr double kRounding = 1e-5;
    // The member pointer lets the same lambda sum either video or audio. The joined value stays -1
    // when the joined video lacks that kind, and then the check fails.
    const auto check = [&](const QString &what, StreamSpan MediaSpans::*kind, double tolerance) {
        bool inParts = false;
        LengthCheck c;
        c.what = what;
        for (const MediaSpans &p : parts)
            if ((p.*kind).present()) {
                inParts = true;
                c.parts += (p.*kind).seconds;
            }
        // A kind that is absent from every part adds no check at all, even if the joined video has
        // it.
        if (!inParts)
            return;
        c.joined = (joined.*kind).present() ? (joined.*kind).seconds : -1;
        c.tolerance = tolerance;
        c.ok = c.joined >= 0 && std::abs(c.joined - c.parts) <= tolerance + kRounding;
        verdict.checks << c;
    };
    // Example for 3 parts with a 0.04 s picture frame and a 0.02 s sound frame: picture may differ
    // by 0.04 + 2 × 0.02 = 0.08 s and sound by 0.04 + 4 × 0.02 = 0.12 s. kRounding is added to
    // both.
    check(QStringLiteral("Bild"), &MediaSpans::video, videoFrame + (n - 1) * soundFrame);
    check(QStringLiteral("Ton"), &MediaSpans::audio, videoFrame + (n + 1) * soundFrame);
    // When no check was added, the verdict is not ok, so a join whose parts had neither picture
    // nor sound never passes.
    verdict.ok = !verdict.checks.isEmpty() && std::all_of(verdict.checks.cbegin(), verdict.checks.cend(),
                                                          [](const LengthCheck &c) { return c.ok; });
    return verdict;
}

QList<ProbedStream> parseProbedStreams(const QString &ffprobeOutput)
{
    QList<ProbedStream> streams;
    // Holds the block being read. Fields are stored only while a block is open, and a block is
    // appended only at its "[/STREAM]".
    std::optional<ProbedStream> current;
    for (QString line : ffprobeOutput.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line == QLatin1String("[STREAM]")) {
            // A new "[STREAM]" starts a fresh record and drops any block that was never closed; an
            // unclosed block at the end of the output is dropped as well.
            current = ProbedStream{};
            continue;
        }
        if (!current)
            continue;
        if (line == QLatin1String("[/STREAM]")) {
            streams << *current;
            current.reset();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("index"))
            current->index = value.toInt();
        else if (key == QLatin1String("codec_type"))
            current->type = value;
        else if (key == QLatin1String("codec_name"))
            current->codec = value;
        else if (key == QLatin1String("channels"))
            current->channels = value.toInt();
        else if (key == QLatin1String("channel_layout"))
            current->layout = value;
        else if (key == QLatin1String("TAG:language"))
            current->language = value == QLatin1String("und") ? QString() : value;
        else if (key == QLatin1String("DISPOSITION:attached_pic"))
            current->cover = value == QLatin1String("1");
    }
    return streams;
}

namespace {

// The kinds a join copies, in the words of the window.
QString kindName(const ProbedStream &s)
{
    if (s.type == QLatin1String("video"))
        return QStringLiteral("Bild");
    if (s.type == QLatin1String("audio"))
        return QStringLiteral("Ton");
    // Every type that is not video or audio is named as a subtitle; callers pass only streams that
    // joined() keeps.
    return QStringLiteral("Untertitel");
}

// The streams the join keeps (joinArguments): pictures (covers are not joined), sound
// and subtitles.
bool joined(const ProbedStream &s)
{
    return (s.type == QLatin1String("video") && !s.cover) || s.type == QLatin1String("audio") ||
           s.type == QLatin1String("subtitle");
}

QString soundLayout(const ProbedStream &s)
{
    // The layout name is preferred; without it the channel count is used ("6 Kanäle"), and with
    // neither the result is empty, so no word is added.
    if (!s.layout.isEmpty())
        return s.layout;
    return s.channels > 0 ? QString::number(s.channels) + QStringLiteral(" Kanäle") : QString();
}

// "#0:2 (Ton eng aac stereo)"
QString streamName(const ProbedStream &s)
{
    QStringList parts{kindName(s)};
    if (!s.language.isEmpty())
        parts << s.language;
    parts << s.codec;
    if (s.type == QLatin1String("audio") && !soundLayout(s).isEmpty())
        parts << soundLayout(s);
    // Only "#0:" is written, whatever file the stream belongs to, so the name matches ffmpeg's
    // numbering for a single input.
    return QStringLiteral("#0:") + QString::number(s.index) + QStringLiteral(" (") +
           parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

QString streamListDifference(const QList<ProbedStream> &firstAll, const QList<ProbedStream> &otherAll)
{
    // An empty list means ffprobe told nothing, and no difference is reported for it.
    if (firstAll.isEmpty() || otherAll.isEmpty())
        return {};
    QList<ProbedStream> first, other;
    for (const ProbedStream &s : firstAll)
        if (joined(s))
            first << s;
    for (const ProbedStream &s : otherAll)
        if (joined(s))
            other << s;
    const QString asInFirst = QStringLiteral(" wie im ersten Video.");
    // Kind by kind first, so that a missing track is named as missing rather than as the next
    // one having another kind.
    for (const QString &kind : {QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("subtitle")}) {
        QList<ProbedStream> a, b;
        for (const ProbedStream &s : first)
            if (s.type == kind)
                a << s;
        for (const ProbedStream &s : other)
            if (s.type == kind)
                b << s;
        // The loop runs to the longer list, so the first index past the end of either list names
        // the stream that is missing or extra. Only the first difference found is returned.
        for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
            if (i >= b.size())
                return QStringLiteral("Stream ") + streamName(a[i]) + QStringLiteral(" des ersten Videos fehlt.");
            if (i >= a.size())
                return QStringLiteral("Stream ") + streamName(b[i]) +
                       QStringLiteral(" ist zu viel, das erste Video hat ihn nicht.");
            const ProbedStream &x = a[i], &y = b[i];
            const QString head = QStringLiteral("Stream ") + streamName(y) + QStringLiteral(": ");
            if (x.codec != y.codec)
                return head + QStringLiteral("Codec ") + y.codec + QStringLiteral(" statt ") + x.codec + asInFirst;
            // Channels are compared only for sound. A change in either the count or the layout
            // text counts as a difference.
            if (kind == QLatin1String("audio") && (x.channels != y.channels || x.layout != y.layout))
                return head + QStringLiteral("Kanäle ") + soundLayout(y) + QStringLiteral(" statt ") +
                       soundLayout(x) + asInFirst;
            if (x.language != y.language) {
                const auto lang = [](const QString &l) { return l.isEmpty() ? QStringLiteral("ohne") : l; };
                return head + QStringLiteral("Sprache ") + lang(y.language) + QStringLiteral(" statt ") +
                       lang(x.language) + asInFirst;
            }
        }
    }
    // The same tracks, but the streams in another order: the join would put them together by number.
    for (qsizetype i = 0; i < first.size(); ++i)
        if (first[i].type != other[i].type)
            return QStringLiteral("Stream ") + streamName(other[i]) + QStringLiteral(": ") + kindName(other[i]) +
                   QStringLiteral(" statt ") + kindName(first[i]) +
                   QStringLiteral(" wie im ersten Video, die Spuren sind anders angeordnet.");
    return {};
}

QString streamsRefusedMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Nicht zum Verbinden genommen: ") + path + QLatin1Char('\n') + reason +
           QStringLiteral("\nZum Verbinden ohne Umwandeln brauchen alle Videos dieselben Spuren (Bild, Ton, "
                          "Untertitel) in derselben Reihenfolge.");
}

namespace {

QString seconds(double s)
{
    // Three decimals with a comma as the decimal mark, as in German: 12.5 gives "12,500 s".
    return QString::number(s, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" s");
}

} // namespace

QString lengthMismatchMessage(const QString &target, const LengthVerdict &verdict)
{
    QString text = QStringLiteral("Verbinden fehlgeschlagen: Das Gesamtvideo ") + target +
                   QStringLiteral(" ist nicht so lang wie die Einzelvideos zusammen.");
    // Every check gets a line, including those that passed, so the user sees both lengths and the
    // allowance for picture and sound.
    for (const LengthCheck &c : verdict.checks) {
        text += QLatin1Char('\n') + c.what + QStringLiteral(": ");
        text += c.joined < 0 ? QStringLiteral("fehlt") : seconds(c.joined);
        text += QStringLiteral(", Einzelvideos zusammen ") + seconds(c.parts) +
                QStringLiteral(" (erlaubt ± ") + seconds(c.tolerance) + QLatin1Char(')');
    }
    return text + QStringLiteral("\nDie Einzelvideos bleiben erhalten.");
}

QString notMeasuredMessage(const QString &target, const QString &file)
{
    return QStringLiteral("Verbinden fehlgeschlagen: Die Länge von ") + file +
           QStringLiteral(" kann nicht gelesen werden, ") + target +
           QStringLiteral(" wurde nicht erstellt. Die Einzelvideos bleiben erhalten.");
}

QString noFormatMessage(const QString &target)
{
    return QStringLiteral("Für die Endung von ") + target +
           QStringLiteral(" ist kein Videoformat bekannt -> Verbinden nicht möglich!");
}

QString notRenamedMessage(const QString &partName, const QString &target)
{
    return QStringLiteral("Verbinden fehlgeschlagen: ") + partName + QStringLiteral(" kann nicht in ") +
           target + QStringLiteral(" umbenannt werden. Die Einzelvideos bleiben erhalten.");
}

QString joinStoppedMessage(const QString &target)
{
    return QStringLiteral("Verbinden abgebrochen: ") + target +
           QStringLiteral(" wurde nicht erstellt, die Einzelvideos bleiben erhalten.");
}

} // namespace vidmaro::join
