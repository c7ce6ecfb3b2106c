/*
 * Rules for a conversion task: whether the sound may be copied, and how output names are built and
 * kept apart. Names get a "_New" or "_Merged" marker with an optional number. splitAtSuffix strips
 * an existing marker first, so renaming does not stack markers. reserveTaskTarget and
 * reserveJoinTarget pass a numbered-name generator to engine::reserveOutput. plannedTarget instead
 * scans numbers itself against the taken names, the run's inputs and existing files.
 */
#include "rules/TaskRules.h"

#include "rules/OptionBuilder.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <limits>
#include <utility>

namespace vidmaro {

bool audioCopyAllowed(const QString &probedAudioCodec, const QString &chosenAudioCodec)
{
    // An exact, case-sensitive text comparison of the two codec names.
    return probedAudioCodec == chosenAudioCodec;
}

bool audioCopyAllowed(const QString &probedAudioCodec, const QString &chosenAudioCodec,
                      const ParamChoices &choices)
{
    // Both the name match and audioCopyFits for the current choices must agree.
    return audioCopyAllowed(probedAudioCodec, chosenAudioCodec) && audioCopyFits(choices, probedAudioCodec);
}

QString distinctTarget(const QString &target, const QStringList &taken,
                       const std::function<bool(const QString &)> &fileExists)
{
    // A name not yet taken in this run is returned as is, even if a file by that name already
    // exists.
    if (!taken.contains(target))
        return target;
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QString base = target.left(target.size() - suffix.size());
    // Drops an earlier "_New" or "_New3" before renumbering. For example, "clip_New2.mp4" gives
    // the base "clip".
    base.remove(QRegularExpression(QStringLiteral("_New\\d*$")));
    return numberedTargetName(base, suffix, false, [&](const QString &name) {
        return taken.contains(name) || (fileExists && fileExists(name));
    });
}

QString joinTargetName(const QString &outFolder, const QString &firstSourceName,
                       const QString &lastOutputName)
{
    const QFileInfo first(firstSourceName);
    // completeBaseName keeps inner dots, so "a.b.mp4" gives "a.b". outFolder is joined without a
    // separator, so it must end with one. For example, "D:/v/", "clip.avi" and "x_New.mkv" give
    // "D:/v/clip_Merged.mkv".
    const QString base = first.suffix().isEmpty() ? firstSourceName : first.completeBaseName();
    const QString suffix = QFileInfo(lastOutputName).suffix();
    return outFolder + base + QStringLiteral("_Merged") +
           (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

namespace {

// A name split at its format suffix: "clip_New_psp.mp4" is "clip" + "_psp.mp4" for the suffix
// "_psp.mp4"; without that suffix at its end the extension is the suffix.
std::pair<QString, QString> splitAtSuffix(const QString &name, const QString &marker, const QString &suffix)
{
    QString s = suffix;
    // A suffix that is not at the end of the name falls back to the extension. For "clip_New3.mp4"
    // with suffix ".avi", the parts are "clip" and ".mp4".
    if (s.isEmpty() || !name.endsWith(s)) {
        const QFileInfo info(name);
        s = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    }
    QString base = name.left(name.size() - s.size());
    base.remove(QRegularExpression(QRegularExpression::escape(marker) + QStringLiteral("\\d*$")));
    return {base, s};
}

} // namespace

QString numberedTarget(const QString &builtName, const QString &suffix, int n)
{
    const auto [base, s] = splitAtSuffix(builtName, QStringLiteral("_New"), suffix);
    // n = 0 adds no digit: ("clip.mp4", ".mp4", 0) gives "clip_New.mp4", and n = 2 gives
    // "clip_New2.mp4".
    return base + QStringLiteral("_New") + (n > 0 ? QString::number(n) : QString()) + s;
}

QString numberedJoinTarget(const QString &joinName, int n)
{
    const auto [base, s] = splitAtSuffix(joinName, QStringLiteral("_Merged"), QString());
    // ("x_Merged.mkv", 3) gives "x_Merged3.mkv".
    return base + QStringLiteral("_Merged") + (n > 0 ? QString::number(n) : QString()) + s;
}

engine::OutputReservation reserveTaskTarget(const QString &builtName, const QString &suffix, bool overwrite,
                                            const QStringList &runInputs, QString *error)
{
    engine::ReserveRequest r;
    // The lambda captures both names by value, so it stays usable after this function returns.
    r.candidate = [builtName, suffix](int n) { return numberedTarget(builtName, suffix, n); };
    r.overwrite = overwrite;
    r.inputs = runInputs;
    return engine::reserveOutput(r, error);
}

engine::OutputReservation reserveJoinTarget(const QString &joinName, bool overwrite, const QStringList &runInputs,
                                            QString *error)
{
    engine::ReserveRequest r;
    r.candidate = [joinName](int n) { return numberedJoinTarget(joinName, n); };
    r.overwrite = overwrite;
    r.inputs = runInputs;
    return engine::reserveOutput(r, error);
}

QString plannedTarget(const QString &builtName, const QString &suffix, bool overwrite, const QStringList &taken,
                      const std::function<bool(const QString &)> &isInput,
                      const std::function<bool(const QString &)> &fileExists)
{
    int n = 0;
    for (; n < std::numeric_limits<int>::max(); ++n) {
        const QString name = numberedTarget(builtName, suffix, n);
        // Takes the first number whose name is neither taken nor an input. Unless overwriting,
        // that name must also have no existing file. A null isInput or fileExists counts as "no",
        // and an input is skipped even when overwrite is set.
        if (!taken.contains(name) && !(isInput && isInput(name)) && (overwrite || !fileExists || !fileExists(name)))
            break;
    }
    return numberedTarget(builtName, suffix, n);
}

} // namespace vidmaro
