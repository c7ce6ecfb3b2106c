#include "rules/TaskRules.h"

#include "rules/OptionBuilder.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace vidmaro {

bool audioCopyAllowed(const QString &probedAudioCodec, const QString &chosenAudioCodec)
{
    return probedAudioCodec == chosenAudioCodec;
}

bool audioCopyAllowed(const QString &probedAudioCodec, const QString &chosenAudioCodec,
                      const ParamChoices &choices)
{
    return audioCopyAllowed(probedAudioCodec, chosenAudioCodec) && audioCopyFits(choices, probedAudioCodec);
}

QString distinctTarget(const QString &target, const QStringList &taken,
                       const std::function<bool(const QString &)> &fileExists)
{
    if (!taken.contains(target))
        return target;
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QString base = target.left(target.size() - suffix.size());
    base.remove(QRegularExpression(QStringLiteral("_New\\d*$")));
    return numberedTargetName(base, suffix, false, [&](const QString &name) {
        return taken.contains(name) || (fileExists && fileExists(name));
    });
}

QString joinTargetName(const QString &outFolder, const QString &firstSourceName,
                       const QString &lastOutputName)
{
    const QFileInfo first(firstSourceName);
    const QString base = first.suffix().isEmpty() ? firstSourceName : first.completeBaseName();
    const QString suffix = QFileInfo(lastOutputName).suffix();
    return outFolder + base + QStringLiteral("_Merged") +
           (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

} // namespace vidmaro
