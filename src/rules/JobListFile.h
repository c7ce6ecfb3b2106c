#pragma once
// The job list as a file: every job's source, ranges and settings, so a list survives a crash
// or a kill of the program. Versioned JSON, written and read here as plain values; the main
// window decides when to write it and how to take it back (mainwindow/JobListStore.h).
//
// The file is ours but may be damaged (a disk that filled up, an editor, an older or newer
// program). Reading never trusts it: a document that is not ours or not of our version is
// refused as a whole; inside a good document a field that is missing or of the wrong type
// takes its default, unknown fields are ignored, and a job or range that cannot be used is
// left out (and counted).

#include "rules/JobEffects.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace vidmaro {

inline constexpr int kJobListVersion = 1;
// Far more than any real list (a job takes well under a kilobyte); a bigger file is no list of ours.
inline constexpr qint64 kJobListMaxBytes = 32 * 1024 * 1024;
// A stream number beyond this is no stream of a real file (FFmpeg itself stops far below).
inline constexpr int kMaxStreamNumber = 65535;

// One range of a job: the six cells of its segment row (start time text, start frame, start time
// stamp in µs, end time text, end frame, end time stamp in µs).
struct SavedRange {
    QString startText;
    int startFrame = 0;
    int64_t start = 0;
    QString endText;
    int endFrame = 0;
    int64_t end = 0;

    bool operator==(const SavedRange &) const = default;
};

struct SavedJob {
    QString source; // full path, the job's key
    QList<SavedRange> ranges;
    JobEffects effects;

    bool operator==(const SavedJob &) const = default;
};

// The document for these jobs, in this order.
QByteArray jobListJson(const QList<SavedJob> &jobs);

struct JobListRead {
    bool ok = false;
    QString error;         // why the document was refused, for the log window
    QList<SavedJob> jobs;  // in list order; a source listed twice counts once, the first time
    int skippedJobs = 0;   // entries without a source, not objects, or a source again
    int skippedRanges = 0; // ranges without usable time stamps or with end <= start
};

// Reads a document; ok false for anything that is not a job list of our version.
JobListRead readJobListJson(const QByteArray &bytes);

} // namespace vidmaro
