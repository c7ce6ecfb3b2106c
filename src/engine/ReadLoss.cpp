/*
 * Builds the German warning for a task whose input had failed reads. endsFarShort judges one
 * stream's end against the input's length, and readLossWarning joins the streams that end far
 * short into one sentence, together with the number of failed reads and the input's length.
 */
#include "engine/ReadLoss.h"

#include <QStringList>

namespace vidmaro::engine {

namespace {

// Seconds with one decimal and a decimal comma, as the German texts write them.
QString seconds(int64_t us)
{
    // For example, 1234567 µs becomes "1,2".
    return QString::number(double(us) / 1e6, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

bool endsFarShort(int64_t endUs, int64_t inputUs)
{
    if (inputUs <= 0)
        return false;
    const int64_t missing = inputUs - endUs;
    // Both bounds must be passed. For a 60 s input a stream must miss more than 1 s and more than
    // 3 s: ending at 56 s (4 s missing) counts, ending at 58 s does not.
    return missing > 1000000 && missing > inputUs / 20;
}

QString readLossWarning(int64_t lostReads, int64_t inputUs, const std::vector<StreamEnd> &ends)
{
    if (lostReads <= 0)
        return {};
    QStringList parts;
    for (const StreamEnd &e : ends) {
        if (!endsFarShort(e.endUs, inputUs))
            continue;
        parts << (e.video ? QStringLiteral("das Video endet nach %1 s")
                          : QStringLiteral("der Ton endet nach %1 s"))
                     .arg(seconds(e.endUs));
    }
    if (parts.isEmpty())
        return {};
    QString which = parts.join(QStringLiteral(" und "));
    // The first stream's phrase opens the sentence, so its first letter is raised.
    which[0] = which[0].toUpper();
    return QStringLiteral(
               "Die Ausgabe ist unvollständig: Teile der Quelle waren nicht lesbar (%1 Lesefehler). "
               "%2, die Quelle dauert %3 s.")
        .arg(lostReads)
        .arg(which, seconds(inputUs));
}

} // namespace vidmaro::engine
