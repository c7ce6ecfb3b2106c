#pragma once
// The command line's arguments as values: what `vidmaro convert` and `vidmaro join` are asked
// to do. Parsing takes texts and returns values or a message naming the option; it opens no
// media, so every usage error is known before anything is converted.

#include "rules/OptionBuilder.h"
#include "rules/ParamChoices.h"
#include "rules/TextOverlay.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace vidmaro::cli {

// ---- Presets -----------------------------------------------------------------------------

// "MP4/HD 720p 1280x720 H.264/AAC": the entry caption, "/", the quality title with its runs of
// blanks made single. Hidden entries and qualities have no name.
struct PresetName {
    int format = -1;
    int size = -1;
    QString name;
};
QList<PresetName> presetNames();

// The preset a text names: the one whose name it equals or, failing that, the only one it is
// the beginning of, ignoring case and runs of blanks. candidates lists every name that fits.
struct PresetMatch {
    int format = -1;
    int size = -1;
    QStringList candidates;
    bool found() const { return format >= 0; }
};
PresetMatch findPreset(const QString &text);

// ---- Values ------------------------------------------------------------------------------

// Item number of a choice text in one of the parameter window's lists: the caption itself or
// the caption's first word ("1280x720" for "1280x720   - HD"), ignoring case; "source" stands
// for "Quelle". -1 when none fits.
int itemNumber(const QStringList &items, const QString &text);

// "12.5", "90", "1:02.5" or "0:01:02.5" as microseconds; false for anything else.
bool parseTime(const QString &text, int64_t &us);

struct TimeRange {
    int64_t start = 0; // µs
    int64_t end = 0;
    QString text; // as given, for messages
};

// --part K/N: the K-th of N shares (1 <= K <= N) takes items K-1, K-1+N, K-1+2N, ...
struct Part {
    int k = 1;
    int n = 1;
};
bool parsePart(const QString &text, Part &part);
QStringList selectPart(const QStringList &items, const Part &part);

// The lines of a list file: one path a line; blank lines and lines starting with "#" are left
// out; relative paths are taken from the list file's folder.
QStringList listFileEntries(const QString &listFile, const QByteArray &content);

// ---- Requests ----------------------------------------------------------------------------

struct ConvertRequest {
    QStringList files;
    ParamChoices params; // after the preset and the single choices
    bool presetGiven = false;
    int presetFormat = -1;
    int presetSize = -1;
    QList<TimeRange> ranges;
    OptionSnapshot edits; // picture settings, watermark and text switch; no source yet
    TextOverlaySettings text;
    QString outDir; // absolute, ends with "/"
    bool overwrite = false;
    // A source whose target is there already and complete is skipped, so a share of a --part run
    // can be repeated after a failure without numbered copies.
    bool skipExisting = false;
    // --acodec, --abitrate, --channels or --samplerate was given: the user wants the sound made
    // anew, so it is never copied as it is.
    bool soundChosen = false;
    int tasks = 1;
    bool join = false;
    bool dryRun = false;
    bool json = false;
};

struct JoinRequest {
    QStringList files;
    QString target;
    bool overwrite = false;
    bool json = false;
};

// Parse results: error empty on success; the message names the option.
struct ConvertParse {
    ConvertRequest request;
    QString error;
};
struct JoinParse {
    JoinRequest request;
    QString error;
};

// args without the program name and the command word. readFile reads a list file (false when
// it cannot be read); currentDir resolves relative paths.
ConvertParse parseConvert(const QStringList &args, const QString &currentDir,
                          const std::function<bool(const QString &, QByteArray &)> &readFile);
JoinParse parseJoin(const QStringList &args, const QString &currentDir);

QString usageText();

} // namespace vidmaro::cli
