/*
 * Writes a list of saved jobs as versioned JSON and reads it back. Three field tables pair each
 * JSON key with a JobEffects member, so effectsJson and readEffects walk the same keys. Every read
 * helper assigns its target only when the value has the right type and lies in range; otherwise
 * the default set up by JobEffects, TextOverlaySettings or SavedRange stands. readJobListJson
 * refuses the whole document for empty, oversized, unparsable, non-object or wrong-version input,
 * and otherwise skips and counts bad jobs and ranges one by one.
 */
#include "rules/JobListFile.h"

#include "rules/DurationText.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vidmaro {

namespace {

// The settings fields by kind, so writing and reading cannot miss one another.
struct BoolField {
    const char *key;
    bool JobEffects::*field;
};
struct IntField {
    const char *key;
    int JobEffects::*field;
    int lowest, highest; // the edit window's ranges; a number outside was not written by it
};
struct TextField {
    const char *key;
    QString JobEffects::*field;
};

// The key string serves both for writing and for reading, so renaming one changes the file format.
const BoolField kBoolFields[] = {
    {"vertFlip", &JobEffects::vertFlip},
    {"horiFlip", &JobEffects::horiFlip},
    {"negate", &JobEffects::negate},
    {"deinterlace", &JobEffects::deinterlace},
    {"rotate", &JobEffects::rotate},
    {"brightness", &JobEffects::brightness},
    {"saturation", &JobEffects::saturation},
    {"hue", &JobEffects::hue},
    {"crop", &JobEffects::crop},
    {"pad", &JobEffects::pad},
    {"text", &JobEffects::text},
};
// Writing does not clamp, so a number written outside its range is dropped on reading: a cropTop
// of 1500 comes back as 0.
const IntField kIntFields[] = {
    {"brightnessPos", &JobEffects::brightnessPos, -100, 100},
    {"saturationPos", &JobEffects::saturationPos, -100, 100},
    {"huePos", &JobEffects::huePos, -100, 100},
    {"cropTop", &JobEffects::cropTop, 0, 1000},
    {"cropBottom", &JobEffects::cropBottom, 0, 1000},
    {"cropLeft", &JobEffects::cropLeft, 0, 1000},
    {"cropRight", &JobEffects::cropRight, 0, 1000},
    {"padTop", &JobEffects::padTop, 0, 1000},
    {"padBottom", &JobEffects::padBottom, 0, 1000},
    {"padLeft", &JobEffects::padLeft, 0, 1000},
    {"padRight", &JobEffects::padRight, 0, 1000},
};
const TextField kTextFields[] = {
    {"rotateText", &JobEffects::rotateText},
    {"padColor", &JobEffects::padColor},
    {"watermarkFile", &JobEffects::watermarkFile},
    {"watermarkPath", &JobEffects::watermarkPath},
};

// Time stamps are signed 64-bit µs: written as decimal text, since a JSON number is a double
// and loses digits beyond 2^53. Read from text or from a whole number.
QJsonValue timeValue(int64_t us)
{
    // Decimal text such as "-5" or "9007199254740993" keeps every digit.
    return QString::number(us);
}

std::optional<int64_t> readTime(const QJsonValue &v)
{
    if (v.isString()) {
        bool ok = false;
        // Text that is not a whole number or does not fit in 64 bits makes ok false and gives no
        // value.
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? std::optional<int64_t>(n) : std::nullopt;
    }
    if (v.isDouble()) {
        // The lower bound is exactly -2^63 and is allowed; the upper bound 2^63 is excluded. A
        // fractional value such as 1.5 fails the floor test.
        const double d = v.toDouble();
        // 2^63 is exactly representable; anything at or beyond it is no time stamp.
        if (std::isfinite(d) && d == std::floor(d) && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18)
            return int64_t(d);
    }
    return std::nullopt;
}

std::optional<int> readInt(const QJsonValue &v, int lowest = std::numeric_limits<int>::min(),
                           int highest = std::numeric_limits<int>::max())
{
    // Only JSON numbers count: a bool, null or the string "5" gives no value.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 2.0 reads as 2, while 2.5, NaN or a value beyond the given bounds (101 for brightnessPos)
    // gives no value.
    if (!std::isfinite(d) || d != std::floor(d) || d < lowest || d > highest)
        return std::nullopt;
    return int(d);
}

void readBool(const QJsonObject &o, const char *key, bool &target)
{
    // A missing key yields an undefined value, which is not a bool, so the target keeps its
    // default.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool())
        target = v.toBool();
}

void readText(const QJsonObject &o, const char *key, QString &target)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        target = v.toString();
}

void readIntInto(const QJsonObject &o, const char *key, int &target,
                 int lowest = std::numeric_limits<int>::min(), int highest = std::numeric_limits<int>::max())
{
    if (const std::optional<int> n = readInt(o.value(QLatin1String(key)), lowest, highest))
        target = *n;
}

QJsonObject textJson(const TextOverlaySettings &t)
{
    QJsonObject o;
    o.insert(QStringLiteral("text"), t.Text);
    o.insert(QStringLiteral("font"), t.FontName);
    o.insert(QStringLiteral("size"), t.FontSize);
    o.insert(QStringLiteral("bold"), t.Style.testFlag(TextStyleFlag::Bold));
    o.insert(QStringLiteral("italic"), t.Style.testFlag(TextStyleFlag::Italic));
    o.insert(QStringLiteral("underline"), t.Style.testFlag(TextStyleFlag::Underline));
    // HexArgb writes "#AARRGGBB", keeping the alpha that QColor restores from the same text on
    // reading.
    o.insert(QStringLiteral("color"), t.Color.name(QColor::HexArgb));
    o.insert(QStringLiteral("position"), t.Position);
    o.insert(QStringLiteral("x"), t.TextPosX);
    o.insert(QStringLiteral("y"), t.TextPosY);
    o.insert(QStringLiteral("displayTime"), timeValue(t.DisplayTime));
    return o;
}

TextOverlaySettings readTextSettings(const QJsonObject &o)
{
    TextOverlaySettings t;
    readText(o, "text", t.Text);
    readText(o, "font", t.FontName);
    // Font sizes outside 5..100 leave the default size.
    readIntInto(o, "size", t.FontSize, 5, 100);
    for (const auto &[key, flag] :
         {std::pair{"bold", TextStyleFlag::Bold}, std::pair{"italic", TextStyleFlag::Italic},
          std::pair{"underline", TextStyleFlag::Underline}}) {
        // Each style flag starts from the default's state and changes only when its key holds a
        // bool.
        bool on = t.Style.testFlag(flag);
        readBool(o, key, on);
        t.Style.setFlag(flag, on);
    }
    const QJsonValue colour = o.value(QLatin1String("color"));
    if (colour.isString()) {
        const QColor c(colour.toString());
        // A colour name QColor cannot parse leaves the default colour.
        if (c.isValid())
            t.Color = c;
    }
    // -1 is "no position chosen"; other numbers name no item of the position group.
    readIntInto(o, "position", t.Position, -1, kTextVariabel);
    readIntInto(o, "x", t.TextPosX);
    readIntInto(o, "y", t.TextPosY);
    // A negative or unreadable display time keeps the default.
    if (const std::optional<int64_t> d = readTime(o.value(QLatin1String("displayTime"))); d && *d >= 0)
        t.DisplayTime = *d;
    return t;
}

QJsonObject effectsJson(const JobEffects &e)
{
    QJsonObject o;
    for (const BoolField &f : kBoolFields)
        o.insert(QLatin1String(f.key), e.*f.field);
    for (const IntField &f : kIntFields)
        o.insert(QLatin1String(f.key), e.*f.field);
    for (const TextField &f : kTextFields)
        o.insert(QLatin1String(f.key), e.*f.field);
    // Kept out of the int table because its read range comes from the watermark constants.
    o.insert(QStringLiteral("watermarkPosition"), e.watermarkPosition);
    o.insert(QStringLiteral("textSettings"), textJson(e.textSettings));
    QJsonArray unticked;
    for (int stream : e.untickedTracks)
        unticked.append(stream);
    o.insert(QStringLiteral("untickedTracks"), unticked);
    return o;
}

// Stream numbers as the edit window gives them: whole numbers from 0, ascending, each once.
// Anything else in the list is left out; a list that is missing keeps every track.
QVector<int> readStreamNumbers(const QJsonValue &v)
{
    QVector<int> numbers;
    // toArray on a missing or non-array value gives an empty array, so every track is kept. [3, 1,
    // 3, -1, 2.5] reads as [1, 3]: out of range and fractional entries go, then sort and unique
    // remove the repeat.
    for (const QJsonValue &n : v.toArray())
        if (const std::optional<int> stream = readInt(n, 0, kMaxStreamNumber))
            numbers << *stream;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

JobEffects readEffects(const QJsonObject &o)
{
    JobEffects e;
    for (const BoolField &f : kBoolFields)
        readBool(o, f.key, e.*f.field);
    for (const IntField &f : kIntFields)
        readIntInto(o, f.key, e.*f.field, f.lowest, f.highest);
    for (const TextField &f : kTextFields)
        readText(o, f.key, e.*f.field);
    // Positions outside WatermarkNone..WatermarkBottomRight leave the default WatermarkNone.
    readIntInto(o, "watermarkPosition", e.watermarkPosition, WatermarkNone, WatermarkBottomRight);
    const QJsonValue text = o.value(QLatin1String("textSettings"));
    // Without a textSettings object the default TextOverlaySettings stay.
    if (text.isObject())
        e.textSettings = readTextSettings(text.toObject());
    e.untickedTracks = readStreamNumbers(o.value(QLatin1String("untickedTracks")));
    return e;
}

QJsonObject rangeJson(const SavedRange &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("startText"), r.startText);
    o.insert(QStringLiteral("startFrame"), r.startFrame);
    o.insert(QStringLiteral("start"), timeValue(r.start));
    o.insert(QStringLiteral("endText"), r.endText);
    o.insert(QStringLiteral("endFrame"), r.endFrame);
    o.insert(QStringLiteral("end"), timeValue(r.end));
    return o;
}

// A range needs its two time stamps (the run converts by them) with the end after the start;
// the texts and frames only show it, so they fall back to what the time stamps give.
std::optional<SavedRange> readRange(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const std::optional<int64_t> start = readTime(o.value(QLatin1String("start")));
    const std::optional<int64_t> end = readTime(o.value(QLatin1String("end")));
    // Start must be at least 0 and end strictly after it: start 0 with end 0 is dropped and
    // counted by the caller.
    if (!start || !end || *start < 0 || *end <= *start)
        return std::nullopt;
    SavedRange r;
    r.start = *start;
    r.end = *end;
    // Defaults for the texts come from the time stamps; left(8) keeps the whole text below 100
    // hours and cuts "100:00:00" to "100:00:0".
    r.startText = durationText(r.start).left(8);
    r.endText = durationText(r.end).left(8);
    // Stored texts, when present as strings, replace the derived defaults.
    readText(o, "startText", r.startText);
    readText(o, "endText", r.endText);
    // Frame numbers must be whole and not negative; otherwise they stay 0.
    readIntInto(o, "startFrame", r.startFrame, 0);
    readIntInto(o, "endFrame", r.endFrame, 0);
    return r;
}

} // namespace

QByteArray jobListJson(const QList<SavedJob> &jobs)
{
    QJsonArray list;
    for (const SavedJob &job : jobs) {
        QJsonArray ranges;
        for (const SavedRange &r : job.ranges)
            ranges.append(rangeJson(r));
        QJsonObject o;
        o.insert(QStringLiteral("source"), job.source);
        o.insert(QStringLiteral("ranges"), ranges);
        o.insert(QStringLiteral("effects"), effectsJson(job.effects));
        list.append(o);
    }
    QJsonObject doc;
    // Reading checks the version but not the program name.
    doc.insert(QStringLiteral("program"), QStringLiteral("Vidmaro"));
    doc.insert(QStringLiteral("version"), kJobListVersion);
    doc.insert(QStringLiteral("jobs"), list);
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

JobListRead readJobListJson(const QByteArray &bytes)
{
    JobListRead read;
    // Whitespace alone counts as an empty file.
    if (bytes.trimmed().isEmpty()) {
        read.error = QStringLiteral("leere Datei");
        return read;
    }
    // The size is checked before parsing, so an oversized file is never parsed.
    if (bytes.size() > kJobListMaxBytes) {
        read.error = QStringLiteral("größer als %1 Bytes").arg(kJobListMaxBytes);
        return read;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        read.error =
            QStringLiteral("kein JSON (%1 bei Byte %2)").arg(parseError.errorString()).arg(parseError.offset);
        return read;
    }
    if (!doc.isObject()) {
        read.error = QStringLiteral("kein JSON-Objekt");
        return read;
    }
    const QJsonObject top = doc.object();
    // The version must be a whole JSON number; "1" as a string is reported as having no version.
    const std::optional<int> version = readInt(top.value(QLatin1String("version")));
    if (!version) {
        read.error = QStringLiteral("ohne Version");
        return read;
    }
    if (*version != kJobListVersion) {
        read.error = QStringLiteral("Version %1, lesbar ist Version %2").arg(*version).arg(kJobListVersion);
        return read;
    }
    const QJsonValue jobs = top.value(QLatin1String("jobs"));
    // A missing jobs key is accepted: toArray on undefined gives an empty array, and the read
    // succeeds with no jobs.
    if (!jobs.isUndefined() && !jobs.isArray()) {
        read.error = QStringLiteral("\"jobs\" ist keine Liste");
        return read;
    }

    QSet<QString> seen;
    for (const QJsonValue &v : jobs.toArray()) {
        // toObject on a non-object gives an empty object, so source is undefined; the isObject
        // test below still counts such an entry as skipped.
        const QJsonObject o = v.toObject();
        const QJsonValue source = o.value(QLatin1String("source"));
        // A path seen before is skipped, so the first entry for a source wins and later ones only
        // raise skippedJobs.
        if (!v.isObject() || !source.isString() || source.toString().isEmpty() ||
            seen.contains(source.toString())) {
            ++read.skippedJobs;
            continue;
        }
        SavedJob job;
        job.source = source.toString();
        seen.insert(job.source);
        // A missing or non-array ranges value gives no ranges; each unusable range is counted
        // while the rest are kept.
        for (const QJsonValue &r : o.value(QLatin1String("ranges")).toArray()) {
            if (const std::optional<SavedRange> range = readRange(r))
                job.ranges << *range;
            else
                ++read.skippedRanges;
        }
        const QJsonValue effects = o.value(QLatin1String("effects"));
        // Without an effects object the job keeps default JobEffects.
        if (effects.isObject())
            job.effects = readEffects(effects.toObject());
        read.jobs << job;
    }
    // ok depends only on the document-level checks; skipped jobs and ranges do not clear it.
    read.ok = true;
    return read;
}

} // namespace vidmaro
