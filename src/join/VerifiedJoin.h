#pragma once
// The join run shared by the main window and the command line. ffmpeg writes the joined video
// under a temporary name (joinPartName) in the target's format; the result is measured against
// its parts with ffprobe, and only a join whose picture and sound are as long as the parts'
// together takes the target's name. Whatever fails or is stopped leaves no temporary file, and
// an existing target as it was. Runs on the thread that owns the runner.

#include "join/JoinCheck.h"

#include <QString>
#include <QStringList>

namespace vidmaro::join {

class ToolRunner;

enum class JoinResult {
    Joined,        // the target holds the checked joined video
    ToolMissing,   // ffmpeg or ffprobe missing: the runner has told the user
    ToolFailed,    // ffmpeg failed, left a part out, or wrote nothing
    LengthsDiffer, // the joined video is not as long as its parts
    NotMeasured,   // a part or the joined video could not be measured
    Stopped,       // the runner was stopped
    NoFormat,      // no format for the target's extension
    NotRenamed,    // the checked video could not take the target's name
};

struct JoinRun {
    JoinResult result = JoinResult::ToolFailed;
    QString message; // German text for the user; empty for Joined and ToolMissing
    LengthVerdict lengths;
    bool joined() const { return result == JoinResult::Joined; }
};

// Joins the videos of listFile (a concat list of inputs, written by the caller) into target.
// The tools run in workingFolder. An existing target is replaced only by a checked join.
JoinRun runVerifiedJoin(ToolRunner &runner, const QStringList &inputs, const QString &listFile,
                        const QString &target, const QString &workingFolder);

} // namespace vidmaro::join
