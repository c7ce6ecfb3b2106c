/*
 * Estimates a run's time left from progress reports. start sets up one entry per task, and
 * progress updates that task's done share and written bytes. At most every kSampleMs, progress
 * also takes a speed sample over the whole run, and taskEnded counts a task as fully done. The
 * time left divides the source time still to convert by the smoothed speed, and the expected size
 * extrapolates the running task's bytes by its recent growth per share. The free functions turn
 * these values into the status and notification texts.
 */
#include "rules/TimeLeft.h"

#include "rules/DurationText.h"

#include <algorithm>
#include <cmath>

namespace vidmaro {

void RunTimeLeft::start(const QList<int64_t> &taskDurations, int64_t nowMs)
{
    FTasks.clear();
    for (const int64_t d : taskDurations) {
        Task t;
        t.durationUs = std::max<int64_t>(d, 0);
        FTasks.append(t);
    }
    FSampleMs = nowMs;
    FSampleDoneUs = 0;
    FRate = 0;
    FSamples = 0;
}

RunTimeLeft::Task &RunTimeLeft::task(int index)
{
    // An index beyond those given at start gets empty tasks up to it, with duration 0 until its
    // report brings a total.
    while (FTasks.size() <= index)
        FTasks.append(Task{});
    return FTasks[index];
}

void RunTimeLeft::progress(int64_t nowMs, int index, int64_t currentUs, int64_t totalUs, int64_t bytes)
{
    if (index < 0)
        return;
    Task &t = task(index);
    // Reports arriving after taskEnded are ignored, so a late one cannot pull the fraction back
    // below 1.
    if (t.ended)
        return;
    if (t.durationUs <= 0 && totalUs > 0)
        t.durationUs = totalUs;
    // A report without a total says how much is written, not how much is done.
    if (totalUs > 0)
        t.fraction = std::clamp(double(currentUs) / double(totalUs), 0.0, 1.0);
    t.bytes = std::max<int64_t>(bytes, 0);
    if (!t.reported) {
        t.stepFraction = t.fraction;
        t.stepBytes = t.bytes;
    } else if (t.fraction - t.stepFraction >= kSizeStep - 1e-9) {
        // Bytes per whole part from the last step: 2,000,000 bytes written over 0.01 of the part
        // give 200,000,000.
        const double g = double(std::max<int64_t>(t.bytes - t.stepBytes, 0)) / (t.fraction - t.stepFraction);
        t.growth = t.growthSamples == 0 ? g : t.growth + kSizeSmoothing * (g - t.growth);
        ++t.growthSamples;
        t.stepFraction = t.fraction;
        t.stepBytes = t.bytes;
    }
    t.reported = true;

    const int64_t elapsed = nowMs - FSampleMs;
    // Between samples the task's fraction and bytes still move; only the speed waits for
    // kSampleMs.
    if (elapsed < kSampleMs)
        return;
    const int64_t done = doneUs();
    // Source µs done per wall-clock ms. The first sample is taken as is, and later ones move the
    // average a fifth of the way: 4,000,000 µs more done over 2000 ms gives 2000.
    const double rate = double(std::max<int64_t>(done - FSampleDoneUs, 0)) / double(elapsed);
    FRate = FSamples == 0 ? rate : FRate + kSmoothing * (rate - FRate);
    ++FSamples;
    FSampleMs = nowMs;
    FSampleDoneUs = done;
}

void RunTimeLeft::taskEnded(int index)
{
    if (index < 0)
        return;
    Task &t = task(index);
    t.ended = true;
    // A stopped or failed task counts as fully done too, so its rest is not waited for.
    t.fraction = 1;
}

void RunTimeLeft::resumed(int64_t nowMs)
{
    // Restarting the sample keeps the pause out of the next rate, while the smoothed rate and the
    // sample count stay.
    FSampleMs = nowMs;
    FSampleDoneUs = doneUs();
}

int64_t RunTimeLeft::totalUs() const
{
    int64_t sum = 0;
    for (const Task &t : FTasks)
        sum += t.durationUs;
    return sum;
}

int64_t RunTimeLeft::doneUs() const
{
    double sum = 0;
    for (const Task &t : FTasks)
        sum += double(t.durationUs) * t.fraction;
    return int64_t(sum);
}

std::optional<int64_t> RunTimeLeft::remainingUs() const
{
    if (FSamples < kMinSamples || FRate <= 0)
        return std::nullopt;
    // With 60,000,000 µs left at a rate of 2000, 30,000 ms remain, returned as 30,000,000 µs.
    const int64_t left = std::max<int64_t>(totalUs() - doneUs(), 0);
    // Rate is source µs per wall-clock ms; the result in wall-clock µs.
    return int64_t(std::ceil(double(left) / FRate)) * 1000;
}

int RunTimeLeft::runningTask() const
{
    for (int i = 0; i < FTasks.size(); ++i)
        if (FTasks[i].reported && !FTasks[i].ended)
            return i;
    return -1;
}

std::optional<int64_t> RunTimeLeft::expectedSize() const
{
    const int i = runningTask();
    if (i < 0)
        return std::nullopt;
    const Task &t = FTasks[i];
    if (t.fraction < kMinSizeFraction || t.bytes <= 0 || t.growthSamples == 0)
        return std::nullopt;
    // With 80 MB written at 0.4 done and a growth of 200 MB per part: 80 + 200 × 0.6 = 200 MB.
    return t.bytes + int64_t(std::llround(t.growth * (1.0 - t.fraction)));
}

QString RunTimeLeft::statusText(bool paused) const
{
    if (paused)
        return pausedStatusText();
    return timeLeftStatusText(remainingUs(), runningTask(), taskCount(), expectedSize());
}

int RunTimeLeft::endedCount() const
{
    return int(std::count_if(FTasks.cbegin(), FTasks.cend(), [](const Task &t) { return t.ended; }));
}

QString RunTimeLeft::overallText() const
{
    // The part in work: the first that has reported and not ended; between two parts the next
    // one to come.
    const int parts = taskCount();
    int part = runningTask();
    // With none running, 2 of 5 ended gives index 2, shown as Video 3 von 5. With no tasks the -1
    // that results makes the text empty.
    if (part < 0)
        part = std::min(endedCount(), parts - 1);
    const int64_t total = totalUs();
    // -1 when no duration is known, which drops the share from the text.
    const int percent = total > 0 ? int(std::clamp<int64_t>(doneUs() * 100 / total, 0, 100)) : -1;
    return overallProgressText(part, parts, percent);
}

QString overallProgressText(int part, int parts, int percent)
{
    if (parts <= 0)
        return {};
    QString text = QStringLiteral("Video %1 von %2").arg(std::clamp(part, 0, parts - 1) + 1).arg(parts);
    if (percent >= 0)
        text += QStringLiteral(", gesamt %1 %").arg(percent);
    return text;
}

QString pausedStatusText()
{
    return QStringLiteral("Angehalten");
}

QString sizeText(int64_t bytes)
{
    // Negative counts show as 0 Bytes.
    if (bytes < 1000)
        return QString::number(std::max<int64_t>(bytes, 0)) + QStringLiteral(" Bytes");
    static const char *const units[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // 999.96 kB would be written "1000,0 kB": such a value takes the next unit.
    while (value >= 999.95 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    return QString::number(value, 'f', 1).replace(u'.', u',') + u' ' + QLatin1String(units[unit]);
}

QString timeLeftStatusText(std::optional<int64_t> remainingUs, int part, int parts,
                           std::optional<int64_t> expectedBytes)
{
    // Whole seconds, rounded up: the last second shows 00:00:01, not 00:00:00.
    QString text =
        remainingUs ? QStringLiteral("Restzeit ") + durationText((*remainingUs + 999999) / 1000000 * 1000000)
                    : QStringLiteral("Restzeit wird ermittelt …");
    // The size part appears only for a known running part.
    if (expectedBytes && part >= 0) {
        text += QStringLiteral("  –  ");
        text += parts > 1 ? QStringLiteral("Teil %1 von %2: ").arg(part + 1).arg(parts)
                          : QStringLiteral("Ausgabe ");
        text += QStringLiteral("voraussichtlich ") + sizeText(*expectedBytes);
    }
    return text;
}

bool announceRunEnd(int64_t runMs, bool windowActive, int64_t minimumMs)
{
    // Strictly longer: a run of exactly minimumMs is not announced.
    return runMs > minimumMs && !windowActive;
}

QString runEndNoticeText(int64_t runMs, int parts, int produced)
{
    const QString after = QStringLiteral(" nach ") + durationText(runMs * 1000);
    // One produced of one gives the singular text, all produced gives the count, otherwise
    // produced of parts.
    if (parts == 1 && produced == 1)
        return QStringLiteral("Das Video ist fertig") + after;
    if (produced == parts)
        return QStringLiteral("Alle %1 Videos sind fertig").arg(parts) + after;
    return QStringLiteral("%1 von %2 Videos fertig").arg(produced).arg(parts) + after;
}

} // namespace vidmaro
