/*
 * Turns the command-line words of the convert and join commands into request structures, with a
 * German error message in place of a request when something is wrong. parseConvert reads the
 * arguments in one pass. Options that pick from the parameter window's lists, and the bitrate,
 * volume and speed options, are only recorded during that pass. After it, a named preset is
 * applied to the parameters first and the recorded choices are laid over it, so they win whatever
 * their order on the line. Watermark and text positions, the input list, the --part share and the
 * output folder are checked last. findPreset, itemNumber, parseTime, parsePart, selectPart and
 * listFileEntries do the matching and number work, and usageText gives the help text.
 */
#include "cli/CliOptions.h"

#include "rules/PresetTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vidmaro::cli {

namespace {

// simplified() trims the ends and turns each inner run of whitespace into one blank, so "mp4/hd
// 720p" and "MP4/HD 720p" compare equal after case folding.
QString folded(const QString &text)
{
    return text.simplified().toCaseFolded();
}

// Position names with their blanks, underscores and hyphens left out: "li oben", "li_oben" and
// "li-oben" are the same place.
QString placeKey(const QString &text)
{
    QString key = text.toCaseFolded();
    // Case folding comes first, so "Li-Oben", "li oben" and "LI_OBEN" all become "lioben".
    key.remove(QRegularExpression(QStringLiteral("[\\s_-]")));
    return key;
}

// Returns the index of the first place whose key matches, or -1, so callers can tell an unknown
// name from the first entry.
int placeNumber(const QStringList &places, const QString &text)
{
    const QString key = placeKey(text);
    for (int i = 0; i < places.size(); ++i)
        if (placeKey(places[i]) == key)
            return i;
    return -1;
}

// Index 0 is "ohne", and parseConvert refuses it (place <= 0), so --watermark-pos can only name
// one of the five real places, numbered 1 to 5.
const QStringList &watermarkPlaces()
{
    static const QStringList places = {QStringLiteral("ohne"),     QStringLiteral("li oben"),
                                       QStringLiteral("re oben"),  QStringLiteral("mittig"),
                                       QStringLiteral("li unten"), QStringLiteral("re unten")};
    return places;
}

// Unlike the watermark list, there is no "ohne" entry, so index 0 "li_oben" is a valid text place
// and only -1 is refused.
const QStringList &textPlaces()
{
    static const QStringList places = {QStringLiteral("li_oben"), QStringLiteral("re_oben"),
                                       QStringLiteral("mittig"), QStringLiteral("li_unten"),
                                       QStringLiteral("re_unten")};
    return places;
}

// Stored in lower case, because parseEdges lowercases the user's colour before looking it up.
const QStringList &padColours()
{
    // The edit window's Color_ComboBox items.
    static const QStringList colours = {QStringLiteral("black"),  QStringLiteral("white"),
                                        QStringLiteral("red"),    QStringLiteral("blue"),
                                        QStringLiteral("yellow"), QStringLiteral("green")};
    return colours;
}

// The text is trimmed first, so " 12 " is read as 12, and the range is inclusive at both ends. On
// failure value is left as it was.
bool parseInt(const QString &text, int lo, int hi, int &value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// Four whole numbers 0..1000 (the edit window's spin boxes) separated by commas, in the window's
// order top, bottom, left, right; for --pad a colour may follow.
bool parseEdges(const QString &text, QString (&edges)[4], QString *colour)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Crop passes no colour pointer and so takes exactly four parts. Pad may take a fifth:
    // "10,10,0,0,red" gives four edges and the colour "red".
    if (parts.size() != 4 && !(colour && parts.size() == 5))
        return false;
    for (int i = 0; i < 4; ++i) {
        int v = 0;
        if (!parseInt(parts[i], 0, 1000, v))
            return false;
        // The edges are stored in normalised form, so " 010" becomes "10".
        edges[i] = QString::number(v);
    }
    // With only four parts *colour is not touched, which keeps the caller's earlier colour.
    if (parts.size() == 5) {
        const QString c = parts[4].trimmed().toLower();
        if (!padColours().contains(c))
            return false;
        *colour = c;
    }
    return true;
}

// Wraps the text in German low and high quotation marks for the error messages.
QString quoted(const QString &text)
{
    return QStringLiteral("\u201E") + text + QStringLiteral("\u201C");
}

// Relative paths are resolved against the given folder, not the process's working folder. Both
// branches clean the path, so "a/../b.mp4" becomes "b.mp4" under that folder.
QString absolutePath(const QString &path, const QString &currentDir)
{
    return QFileInfo(path).isAbsolute() ? QDir::cleanPath(path)
                                        : QDir::cleanPath(QDir(currentDir).absoluteFilePath(path));
}

} // namespace

// ---- Presets -----------------------------------------------------------------------------

QList<PresetName> presetNames()
{
    // Each visible quality of each visible preset gives one name, "caption/title", with the
    // title's whitespace collapsed. Entries or qualities marked hidden are left out and so cannot
    // be chosen by name.
    QList<PresetName> names;
    for (const PresetEntry &entry : presetEntries()) {
        if (entry.hidden)
            continue;
        for (const PresetQuality &q : entry.qualities)
            if (!q.hidden)
                names.append(
                    {entry.number, q.number, entry.caption + QLatin1Char('/') + q.title.simplified()});
    }
    return names;
}

PresetMatch findPreset(const QString &text)
{
    PresetMatch m;
    // An empty or all-blank text matches nothing, so it returns with no candidates and counts as
    // an unknown preset.
    const QString wanted = folded(text);
    if (wanted.isEmpty())
        return m;
    const QList<PresetName> names = presetNames();
    // An exact match wins even when it is also the start of longer names, so a full name never
    // counts as ambiguous.
    for (const PresetName &n : names)
        if (folded(n.name) == wanted) {
            m.format = n.format;
            m.size = n.size;
            m.candidates = {n.name};
            return m;
        }
    // The pointer refers to an element of the local list names, which lives until the function
    // returns.
    const PresetName *only = nullptr;
    for (const PresetName &n : names)
        if (folded(n.name).startsWith(wanted)) {
            m.candidates << n.name;
            only = &n;
        }
    // Only a unique prefix sets format and size. With several candidates they stay unset and the
    // list of names is left for the caller's "passt zu mehreren" message.
    if (m.candidates.size() == 1) {
        m.format = only->format;
        m.size = only->size;
    }
    return m;
}

// ---- Values ------------------------------------------------------------------------------

int itemNumber(const QStringList &items, const QString &text)
{
    // Matching is done on folded text in two rounds: first against the whole item text, then
    // against each item's first blank-separated word, so an item can be named by its leading word
    // alone.
    QString wanted = folded(text);
    // The English "source" is taken as the German first item word "quelle", which is listed in the
    // help text for the source-following choice.
    if (wanted == QLatin1String("source"))
        wanted = QStringLiteral("quelle");
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < items.size(); ++i)
        if (folded(items[i]) == wanted)
            return i;
    // The first round is finished before this one starts, so a full item text always beats another
    // item whose first word happens to match.
    for (int i = 0; i < items.size(); ++i)
        if (folded(items[i]).section(QLatin1Char(' '), 0, 0) == wanted)
            return i;
    return -1;
}

bool parseTime(const QString &text, int64_t &us)
{
    // Accepts S, M:S or H:M:S, with a decimal part on the seconds only. An hour field without a
    // minute field cannot match. Example: "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5 s.
    static const QRegularExpression re(QStringLiteral("^(?:(?:(\\d+):)?(\\d+):)?(\\d+(?:\\.\\d+)?)$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const double seconds =
        m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    // The upper bound keeps the microsecond value far below the int64 limit before the cast.
    if (seconds > 1e9)
        return false;
    // Adding 0.5 rounds to the nearest microsecond, so 3723.5 s becomes 3,723,500,000 us, and a
    // double just below a whole number is not cut down by one.
    us = int64_t(seconds * 1000000.0 + 0.5);
    return true;
}

bool parsePart(const QString &text, Part &part)
{
    // One to six digits on each side, so neither sign nor blanks inside are allowed.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,6})/(\\d{1,6})$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int k = m.captured(1).toInt(), n = m.captured(2).toInt();
    // Both numbers must be at least 1, and K cannot exceed N: "0/4" and "5/4" are refused.
    if (n < 1 || k < 1 || k > n)
        return false;
    part = {k, n};
    return true;
}

QStringList selectPart(const QStringList &items, const Part &part)
{
    QStringList chosen;
    // Takes indices K-1, K-1+N, K-1+2N and so on. Example: 2/4 over ten files gives indices 1, 5
    // and 9, the 2nd, 6th and 10th files. If K-1 is past the end, the result is empty.
    for (qsizetype i = part.k - 1; i < items.size(); i += part.n)
        chosen << items[i];
    return chosen;
}

QStringList listFileEntries(const QString &listFile, const QByteArray &content)
{
    // Relative entries are resolved against the list file's own folder, not the current folder, so
    // a list can be moved together with its videos.
    const QDir base = QFileInfo(listFile).absoluteDir();
    QStringList entries;
    for (QString line : QString::fromUtf8(content).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        line = line.trimmed();
        // Each line is trimmed first, so blank lines and lines starting with '#' after indentation
        // are both skipped. All common line endings are split on.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        entries << absolutePath(line, base.absolutePath());
    }
    return entries;
}

// ---- Parsing -----------------------------------------------------------------------------

namespace {

// Walks the arguments; value() takes the next one or records a missing value.
struct ArgReader {
    // Holds a reference to the argument list, which must outlive the reader.
    explicit ArgReader(const QStringList &list) : args(list) {}
    const QStringList &args;
    int i = 0;
    QString error;

    bool atEnd() const { return i >= args.size(); }
    // No bounds check: callers test atEnd() before each call.
    QString next() { return args.at(i++); }
    // error is set only here, so callers pass it on only after value() has returned false.
    bool value(const QString &option, QString &out)
    {
        if (i >= args.size()) {
            error = QStringLiteral("Option %1 braucht einen Wert.").arg(option);
            return false;
        }
        out = args.at(i++);
        return true;
    }
};

// Builds the common "invalid value" message, with the value in German quotation marks.
QString badValue(const QString &option, const QString &value, const QString &expected)
{
    return QStringLiteral("Ungültiger Wert %1 für %2: erwartet %3.").arg(quoted(value), option, expected);
}

// Only the first word of each item is shown in error messages, and that word is also a form
// itemNumber accepts.
QString itemList(const QStringList &items)
{
    QStringList shown;
    for (const QString &item : items)
        shown << item.section(QLatin1Char(' '), 0, 0);
    return shown.join(QStringLiteral(", "));
}

} // namespace

// Returns at the first error with out.error set. The request may then be partly filled and should
// not be used.
ConvertParse parseConvert(const QStringList &args, const QString &currentDir,
                          const std::function<bool(const QString &, QByteArray &)> &readFile)
{
    // Each default set below is overwritten only by the options that follow.
    ConvertParse out;
    ConvertRequest &r = out.request;
    r.text.FontSize = 25; // the edit window's default size
    r.text.Position = kTextMittig;
    // The output folder starts as the current folder. It is checked and given a trailing '/' only
    // at the end.
    r.outDir = currentDir;
    // Everything not given follows the source, the DVD/VCD norm too (the window starts on PAL):
    // a 29.97 fps video becomes an NTSC disc unless --norm or a preset says otherwise.
    r.params.norm = 0;

    // Single choices apply after the preset, whatever their order: a preset is a quick way to
    // set the parameter window, and the user's own choices change it afterwards.
    struct Choice {
        QStringList items;
        int ParamChoices::*field;
        QString option;
        QString value;
    };
    // Recorded in command-line order. When one option is repeated, the later value is applied last
    // and wins.
    QList<Choice> choices;
    QString presetText, listFile, partText, watermarkPosText, textPosText;
    bool partGiven = false;
    QStringList files;

    // Returns a copy of out carrying the message, so each error path is a single return statement.
    auto fail = [&](const QString &message) {
        out.error = message;
        return out;
    };

    ArgReader a(args);
    bool optionsEnded = false;
    while (!a.atEnd()) {
        const QString arg = a.next();
        // A lone "-" and any word without a leading '-' are files. After "--", even words starting
        // with '-' are files.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            files << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString v;
        auto need = [&](const QString &name) { return a.value(name, v); };
        using P = ParamChoices;
        // For each option this table maps the option's name to the item list it picks from and the
        // ParamChoices field that gets the chosen index.
        const struct {
            const char *name;
            QStringList items;
            int P::*field;
        } itemOptions[] = {
            {"--format", ParamItems::formats(), &P::format},
            {"--size", ParamItems::frameSizes(), &P::frameSize},
            {"--rate", ParamItems::frameRates(), &P::frameRate},
            {"--aspect", ParamItems::aspectRatios(), &P::aspectRatio},
            {"--vcodec", ParamItems::videoCodecs(), &P::videoCodec},
            {"--acodec", ParamItems::audioCodecs(), &P::audioCodec},
            {"--channels", ParamItems::audioChannels(), &P::audioChannels},
            {"--samplerate", ParamItems::sampleRates(), &P::audioSampleRate},
            {"--norm", ParamItems::norms(), &P::norm},
        };
        // Set as soon as a sound option is seen, before its value is checked. This does not
        // matter, because a bad value ends the parse.
        if (arg == QLatin1String("--acodec") || arg == QLatin1String("--abitrate") ||
            arg == QLatin1String("--channels") || arg == QLatin1String("--samplerate"))
            r.soundChosen = true;
        bool handled = false;
        for (const auto &o : itemOptions) {
            if (arg != QLatin1String(o.name))
                continue;
            handled = true;
            if (!need(arg))
                return fail(a.error);
            // Only the raw text is kept here. It is matched against the items after the preset has
            // been applied.
            choices.append({o.items, o.field, arg, v});
        }
        if (handled)
            continue;

        if (arg == QLatin1String("--preset")) {
            if (!need(arg))
                return fail(a.error);
            presetText = v;
            r.presetGiven = true;
        } else if (arg == QLatin1String("--vbitrate") || arg == QLatin1String("--abitrate")) {
            if (!need(arg))
                return fail(a.error);
            int kbit = 0;
            if (!parseInt(v, 1, 1000000, kbit))
                return fail(badValue(arg, v, QStringLiteral("eine Bitrate in kbit/s (z. B. 2048)")));
            // A null field pointer marks a choice that is not looked up in a list. The later loop
            // tells these apart by the option name.
            choices.append({{}, nullptr, arg, QString::number(kbit)});
        } else if (arg == QLatin1String("--volume")) {
            if (!need(arg))
                return fail(a.error);
            int vol = 0;
            if (!parseInt(v, 0, 100000, vol))
                return fail(badValue(arg, v, QStringLiteral("eine Lautstärke (256 = unverändert)")));
            choices.append({{}, nullptr, arg, QString::number(vol)});
        } else if (arg == QLatin1String("--speed")) {
            if (!need(arg))
                return fail(a.error);
            int speed = 0;
            if (!parseInt(v, SpeedMin, SpeedMax, speed))
                return fail(badValue(
                    arg, v, QStringLiteral("eine ganze Zahl von %1 bis %2").arg(SpeedMin).arg(SpeedMax)));
            choices.append({{}, nullptr, arg, QString::number(speed)});
        } else if (arg == QLatin1String("--range")) {
            if (!need(arg))
                return fail(a.error);
            const qsizetype dash = v.indexOf(QLatin1Char('-'));
            TimeRange range;
            range.text = v;
            // Each side goes through parseTime, and the end must be strictly later. Example:
            // "12.5-40" gives 12,500,000 to 40,000,000 us. Because the first '-' splits the text,
            // a negative start cannot be written.
            if (dash < 0 || !parseTime(v.left(dash), range.start) || !parseTime(v.mid(dash + 1), range.end) ||
                range.end <= range.start)
                return fail(badValue(
                    arg, v, QStringLiteral("ANFANG-ENDE in Sekunden mit Anfang < Ende (z. B. 12.5-40)")));
            // --range can be given more than once, and each range is appended.
            r.ranges << range;
        } else if (arg == QLatin1String("--flip")) {
            if (!need(arg))
                return fail(a.error);
            // Only a lowercase "h" or "v" is accepted. Giving --flip twice with both values sets
            // both flags.
            if (v == QLatin1String("h"))
                r.edits.horiFlip = true;
            else if (v == QLatin1String("v"))
                r.edits.vertFlip = true;
            else
                return fail(badValue(arg, v, QStringLiteral("h oder v")));
        } else if (arg == QLatin1String("--negate")) {
            r.edits.negate = true;
        } else if (arg == QLatin1String("--deinterlace")) {
            r.edits.deinterlace = true;
        } else if (arg == QLatin1String("--rotate")) {
            if (!need(arg))
                return fail(a.error);
            int deg = 0;
            if (!parseInt(v, -360, 360, deg))
                return fail(badValue(arg, v, QStringLiteral("einen Winkel in Grad von -360 bis 360")));
            r.edits.rotate = true;
            r.edits.rotateText = QString::number(deg);
        } else if (arg == QLatin1String("--brightness") || arg == QLatin1String("--saturation") ||
                   arg == QLatin1String("--hue")) {
            if (!need(arg))
                return fail(a.error);
            int pos = 0;
            if (!parseInt(v, -100, 100, pos))
                return fail(badValue(arg, v, QStringLiteral("eine ganze Zahl von -100 bis 100")));
            if (arg == QLatin1String("--brightness")) {
                r.edits.brightness = true;
                r.edits.brightnessPos = pos;
            } else if (arg == QLatin1String("--saturation")) {
                r.edits.saturation = true;
                r.edits.saturationPos = pos;
            } else {
                r.edits.hue = true;
                r.edits.huePos = pos;
            }
        } else if (arg == QLatin1String("--crop")) {
            if (!need(arg))
                return fail(a.error);
            QString e[4];
            if (!parseEdges(v, e, nullptr))
                return fail(
                    badValue(arg, v, QStringLiteral("OBEN,UNTEN,LINKS,RECHTS in Pixeln (0 bis 1000)")));
            r.edits.crop = true;
            r.edits.cropTop = e[0];
            r.edits.cropBottom = e[1];
            r.edits.cropLeft = e[2];
            r.edits.cropRight = e[3];
        } else if (arg == QLatin1String("--pad")) {
            if (!need(arg))
                return fail(a.error);
            QString e[4];
            // The colour starts as the current pad colour, so a --pad without a fifth part keeps
            // it, and a second --pad keeps the first one's colour.
            QString colour = r.edits.padColor;
            if (!parseEdges(v, e, &colour))
                return fail(
                    badValue(arg, v,
                             QStringLiteral("OBEN,UNTEN,LINKS,RECHTS[,FARBE] in Pixeln (0 bis 1000), Farbe "
                                            "eine von %1")
                                 .arg(padColours().join(QStringLiteral(", ")))));
            r.edits.pad = true;
            r.edits.padTop = e[0];
            r.edits.padBottom = e[1];
            r.edits.padLeft = e[2];
            r.edits.padRight = e[3];
            r.edits.padColor = colour;
        } else if (arg == QLatin1String("--text")) {
            if (!need(arg))
                return fail(a.error);
            if (v.isEmpty())
                return fail(badValue(arg, v, QStringLiteral("einen Text")));
            r.edits.videoOutputHook = true;
            r.text.Text = v;
        } else if (arg == QLatin1String("--text-pos")) {
            if (!need(arg))
                return fail(a.error);
            textPosText = v;
        } else if (arg == QLatin1String("--watermark")) {
            if (!need(arg))
                return fail(a.error);
            const QString path = absolutePath(v, currentDir);
            if (!QFileInfo(path).isFile())
                return fail(QStringLiteral("--watermark: Bild %1 nicht gefunden.").arg(quoted(v)));
            // The edit window takes PNG pictures only (their transparency is the point).
            QFile picture(path);
            // Checks the eight-byte PNG file signature, not the file name, so a PNG with another
            // extension is accepted.
            if (!picture.open(QIODevice::ReadOnly) || picture.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
                return fail(QStringLiteral("--watermark: %1 ist kein PNG-Bild.").arg(quoted(v)));
            r.edits.watermarkPath = path;
        } else if (arg == QLatin1String("--watermark-pos")) {
            if (!need(arg))
                return fail(a.error);
            watermarkPosText = v;
        } else if (arg == QLatin1String("--out")) {
            if (!need(arg))
                return fail(a.error);
            r.outDir = absolutePath(v, currentDir);
        } else if (arg == QLatin1String("--overwrite")) {
            r.overwrite = true;
        } else if (arg == QLatin1String("--skip-existing")) {
            r.skipExisting = true;
        } else if (arg == QLatin1String("--tasks")) {
            if (!need(arg))
                return fail(a.error);
            if (!parseInt(v, 1, 64, r.tasks))
                return fail(badValue(arg, v, QStringLiteral("eine Zahl von 1 bis 64")));
        } else if (arg == QLatin1String("--speed-sound")) {
            r.params.speedAudio = true;
        } else if (arg == QLatin1String("--no-metadata")) {
            r.params.keepMetadata = false;
        } else if (arg == QLatin1String("--audio-tracks")) {
            if (!need(arg))
                return fail(a.error);
            if (v == QLatin1String("first"))
                r.params.audioTracks = ParamItems::AudioTracksFirst;
            else if (v == QLatin1String("all"))
                r.params.audioTracks = ParamItems::AudioTracksAll;
            else
                return fail(badValue(arg, v, QStringLiteral("first oder all")));
        } else if (arg == QLatin1String("--subtitles")) {
            if (!need(arg))
                return fail(a.error);
            static const QRegularExpression burn(QStringLiteral("^burn(?::(\\d{1,3}))?$"));
            const QRegularExpressionMatch m = burn.match(v);
            if (v == QLatin1String("none")) {
                r.params.subtitles = ParamItems::SubtitlesNone;
            } else if (v == QLatin1String("keep")) {
                r.params.subtitles = ParamItems::SubtitlesKeep;
            } else if (m.hasMatch()) {
                r.params.subtitles = ParamItems::SubtitlesBurn;
                // "burn" without a number stores -1. "burn:2" stores 2, counting the source's
                // subtitles from 0.
                r.params.burnSubtitle = m.captured(1).isEmpty() ? -1 : m.captured(1).toInt();
            } else {
                return fail(
                    badValue(arg, v,
                             QStringLiteral("none, keep, burn oder burn:NR (NR: der wievielte Untertitel "
                                            "der Quelle, ab 0)")));
            }
        } else if (arg == QLatin1String("--join")) {
            r.join = true;
        } else if (arg == QLatin1String("--dry-run")) {
            r.dryRun = true;
        } else if (arg == QLatin1String("--json")) {
            r.json = true;
        } else if (arg == QLatin1String("--list")) {
            if (!need(arg))
                return fail(a.error);
            listFile = absolutePath(v, currentDir);
        } else if (arg == QLatin1String("--part")) {
            if (!need(arg))
                return fail(a.error);
            partText = v;
            partGiven = true;
        } else {
            return fail(QStringLiteral("Unbekannte Option %1 (vidmaro --help zeigt alle).").arg(arg));
        }
    }

    // The preset first, then the single choices over it.
    if (r.presetGiven) {
        // The preset is applied before the recorded choices, so "--size 720x576 --preset X" still
        // ends with the explicit size.
        const PresetMatch m = findPreset(presetText);
        if (!m.found()) {
            // No candidates means no preset starts with the text. Otherwise the text was an
            // ambiguous prefix, and all the matching names are listed.
            if (m.candidates.isEmpty())
                return fail(QStringLiteral("--preset: kein Preset heißt %1 (vidmaro presets listet alle).")
                                .arg(quoted(presetText)));
            return fail(QStringLiteral("--preset: %1 passt zu mehreren Presets: %2.")
                            .arg(quoted(presetText), m.candidates.join(QStringLiteral("; "))));
        }
        r.presetFormat = m.format;
        r.presetSize = m.size;
        applyPresetChoice(r.params, m.format, m.size);
    }
    // Items are matched only now, so a misspelt --format is reported after any preset error.
    for (const Choice &c : choices) {
        if (c.field) {
            const int n = itemNumber(c.items, c.value);
            if (n < 0)
                return fail(
                    badValue(c.option, c.value, QStringLiteral("eines von %1").arg(itemList(c.items))));
            // Writes the chosen index into whichever ParamChoices member the table named for this
            // option.
            r.params.*c.field = n;
        } else if (c.option == QLatin1String("--vbitrate")) {
            r.params.videoBitRate = c.value;
        } else if (c.option == QLatin1String("--abitrate")) {
            r.params.audioBitRate = c.value;
        } else if (c.option == QLatin1String("--volume")) {
            r.params.volumeChecked = true;
            r.params.volumeText = c.value;
        } else if (c.option == QLatin1String("--speed")) {
            r.params.speed = c.value.toInt();
        }
    }

    if (!watermarkPosText.isEmpty()) {
        const int place = placeNumber(watermarkPlaces(), watermarkPosText);
        // An unknown name (-1) and "ohne" (0) are refused alike.
        if (place <= 0)
            return fail(badValue(QStringLiteral("--watermark-pos"), watermarkPosText,
                                 QStringLiteral("eines von li-oben, re-oben, mittig, li-unten, re-unten")));
        // An empty path or the bare name "watermark.png" counts as no picture given.
        if (r.edits.watermarkPath.isEmpty() || r.edits.watermarkPath == QLatin1String("watermark.png"))
            return fail(QStringLiteral("--watermark-pos braucht --watermark BILD."));
        r.edits.watermarkPosition = place;
    } else if (!r.edits.watermarkPath.isEmpty() && r.edits.watermarkPath != QLatin1String("watermark.png")) {
        // A real picture without a position goes to the bottom right.
        r.edits.watermarkPosition = WatermarkBottomRight;
    }
    // With no position, the picture path is dropped, so a later stage sees no watermark.
    if (r.edits.watermarkPosition == WatermarkNone)
        r.edits.watermarkPath.clear();
    if (!textPosText.isEmpty()) {
        const int place = placeNumber(textPlaces(), textPosText);
        // Position names for the text use the same matching as the watermark, so "li-oben" works
        // here too, even though the help text shows underscores.
        if (place < 0)
            return fail(badValue(QStringLiteral("--text-pos"), textPosText,
                                 QStringLiteral("eines von li_oben, re_oben, mittig, li_unten, re_unten")));
        // Only --text sets this flag in this function, so the check means a text was given.
        if (!r.edits.videoOutputHook)
            return fail(QStringLiteral("--text-pos braucht --text TEXT."));
        r.text.Position = place;
    }

    // Inputs: the files named, then the list; --part takes its share of all of them.
    for (const QString &f : files)
        r.files << absolutePath(f, currentDir);
    // The list's entries come after the files named on the command line, so --part shares out the
    // combined sequence.
    if (!listFile.isEmpty()) {
        QByteArray content;
        // A missing read function is treated like a failed read.
        if (!readFile || !readFile(listFile, content))
            return fail(QStringLiteral("--list: Liste %1 kann nicht gelesen werden.").arg(quoted(listFile)));
        r.files << listFileEntries(listFile, content);
    }
    if (partGiven) {
        Part part;
        if (!parsePart(partText, part))
            return fail(badValue(QStringLiteral("--part"), partText,
                                 QStringLiteral("K/N mit 1 <= K <= N (z. B. 2/4)")));
        // Example: three files with --part 4/4 give an empty share, which is returned below as
        // success with no files.
        r.files = selectPart(r.files, part);
        // A share may be empty when the list is shorter than the number of shares.
        if (r.files.isEmpty() && (!listFile.isEmpty() || !files.isEmpty()))
            return out;
    }
    // Reached with no inputs at all, or with a --part that took nothing when no input had been
    // named.
    if (r.files.isEmpty())
        return fail(QStringLiteral(
            "Keine Videodatei angegeben (vidmaro convert [OPTIONEN] DATEI... oder --list DATEI)."));

    const QFileInfo outInfo(r.outDir);
    if (!outInfo.isDir())
        return fail(QStringLiteral("--out: Ordner %1 gibt es nicht.").arg(quoted(r.outDir)));
    if (!outInfo.isWritable())
        return fail(
            QStringLiteral("--out: In den Ordner %1 kann nicht geschrieben werden.").arg(quoted(r.outDir)));
    // On success outDir always ends with '/'.
    if (!r.outDir.endsWith(QLatin1Char('/')))
        r.outDir += QLatin1Char('/');
    return out;
}

JoinParse parseJoin(const QStringList &args, const QString &currentDir)
{
    JoinParse out;
    JoinRequest &r = out.request;
    ArgReader a(args);
    bool optionsEnded = false;
    while (!a.atEnd()) {
        const QString arg = a.next();
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            // Unlike convert, join resolves each file immediately and has no list or part options.
            r.files << absolutePath(arg, currentDir);
            continue;
        }
        QString v;
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--out")) {
            if (!a.value(arg, v)) {
                out.error = a.error;
                return out;
            }
            r.target = absolutePath(v, currentDir);
        } else if (arg == QLatin1String("--overwrite")) {
            r.overwrite = true;
        } else if (arg == QLatin1String("--json")) {
            r.json = true;
        } else {
            out.error = QStringLiteral("Unbekannte Option %1 (vidmaro --help zeigt alle).").arg(arg);
            return out;
        }
    }
    // The checks run in this order, and each error is set only if the ones before it passed. The
    // target's folder must exist, but the target itself is not checked here.
    if (r.files.size() < 2)
        out.error = QStringLiteral("vidmaro join braucht mindestens zwei Videos.");
    else if (r.target.isEmpty())
        out.error = QStringLiteral("vidmaro join braucht --out DATEI für das verbundene Video.");
    else if (!QFileInfo(QFileInfo(r.target).absolutePath()).isDir())
        out.error = QStringLiteral("--out: Ordner von %1 gibt es nicht.").arg(quoted(r.target));
    return out;
}

QString usageText()
{
    // The option lists here are literal text, not built from ParamItems or presetEntries, so a
    // change to those lists or to the options needs a matching change here.
    return QStringLiteral(
        "Aufruf:\n"
        "  vidmaro convert [OPTIONEN] DATEI...   Videos konvertieren\n"
        "  vidmaro join DATEI... --out DATEI      Videos ohne Neukodierung verbinden\n"
        "  vidmaro presets                        Presets auflisten\n"
        "\n"
        "Format (wie im Preset-Menü und im Parameterfenster):\n"
        "  --preset NAME        z. B. \"MP4/HD 720p 1280x720\" (Anfang genügt, wenn eindeutig)\n"
        "  --format F           VCD DVD 3GP AVI FLV iPod MKV MOV MP4 OGG PSP RM10 RM20 SWF WMV WebM\n"
        "                       M1V M2V AAC AC3 MP2 MP3 WAV WMA\n"
        "  --size S             quelle, 2560x2048, 1920x1080, 1280x960, 1280x720, 720x576, 640x480, 320x240\n"
        "  --rate R             quelle, 10, 12, 15, 24, 25, 30, 50, 60\n"
        "  --aspect A           quelle, 4:3, 16:9, 37:20, 47:20\n"
        "  --vcodec C           quelle, divx, xvid, h264, qsv\n"
        "  --acodec C           quelle, aac, ac3, flac, mp3\n"
        "  --vbitrate K --abitrate K   Bitraten in kbit/s\n"
        "  --channels C         quelle, mono, stereo, ohne\n"
        "  --samplerate R       quelle, 8000, 11025, 22050, 44100\n"
        "  --norm N             quelle, pal, ntsc (für DVD und VCD)\n"
        "  --volume V           Lautstärke (256 = unverändert)\n"
        "  --speed P            Tempo -9 (schneller) bis 15 (langsamer), 0 = Original\n"
        "  --speed-sound        der Ton folgt dem Tempo (Tonhöhe bleibt), wie \"Ton anpassen\"\n"
        "  --no-metadata        Aufnahmedatum, Titel, Sprachen und Kapitel nicht übernehmen\n"
        "                       (wie \"Metadaten übernehmen\" aus)\n"
        "  --audio-tracks first|all   nur die erste oder alle Tonspuren (Vorgabe: all),\n"
        "                       soweit das Format mehrere aufnimmt\n"
        "  --subtitles none|keep|burn[:NR]   Untertitel weglassen, als Spuren übernehmen\n"
        "                       (Vorgabe) oder ins Bild einbrennen: den ersten Text-Untertitel\n"
        "                       oder den NR-ten Untertitel der Quelle (ab 0)\n"
        "Bearbeiten:\n"
        "  --range A-B          nur A bis B Sekunden, mehrfach: eine Ausgabe je Bereich\n"
        "  --flip h|v --negate --deinterlace --rotate GRAD\n"
        "  --brightness N --saturation N --hue N    -100 bis 100\n"
        "  --crop O,U,L,R       --pad O,U,L,R[,FARBE]\n"
        "  --text TEXT [--text-pos li_oben|re_oben|mittig|li_unten|re_unten]\n"
        "  --watermark BILD.png [--watermark-pos li-oben|re-oben|mittig|li-unten|re-unten]\n"
        "Lauf:\n"
        "  --out ORDNER --overwrite --tasks N --join --dry-run --json\n"
        "  --skip-existing      Videos, deren Ziel schon fertig da ist, überspringen\n"
        "  --list DATEI         Videos aus einer Liste (eine Datei je Zeile)\n"
        "  --part K/N           nur jede N-te Datei ab der K-ten (Liste auf N Rechner verteilen)\n"
        "\n"
        "Rückgabewert: 0 alles fertig, 1 eine Aufgabe misslang, 2 falscher Aufruf, 130 abgebrochen.\n");
}

} // namespace vidmaro::cli
