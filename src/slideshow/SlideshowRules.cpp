/*
 * Stateless helpers that the slideshow window calls with its control texts. They parse the size
 * and rate texts with fallbacks, count the frames of holds and transitions, and place a picture in
 * the frame. They also produce German validation messages, the encoder option strings and the
 * progress line. The frame counts and the placement both round through roundHalfEven, so halves
 * fall the same way everywhere.
 */
#include "slideshow/SlideshowRules.h"

#include "rules/DurationText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace vidmaro::slideshow {

int roundHalfEven(double value)
{
    // Values within 1e-9 of a half go to the even neighbour: 48.5 has floor 48, which is even,
    // giving 48; 49.5 gives 50. All other values use lround.
    const double lower = std::floor(value);
    const double fraction = value - lower;
    // Times are typed with one decimal: 9.7 * 5 is meant as 48.5 even where the binary value
    // lies a hair below or above it.
    if (std::abs(fraction - 0.5) < 1e-9)
        return std::fmod(lower, 2.0) == 0 ? int(lower) : int(lower) + 1;
    return int(std::lround(value));
}

namespace {

int integerOr(const QString &text, int fallback)
{
    bool ok = false;
    // Trimmed first, so " 25 " reads as 25; empty text or text such as "25.0" gives the fallback.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

FrameSize frameSizeFromText(const QString &text)
{
    FrameSize s;
    // Only a lowercase x splits: "1280X720" has none and the whole text fails to parse, giving 320
    // x 320.
    const qsizetype x = text.indexOf(u'x');
    if (x < 0) {
        s.width = 320;
        s.height = integerOr(text, 320);
        return s;
    }
    s.width = integerOr(text.left(x), 320);
    s.height = integerOr(text.mid(x + 1), 320);
    return s;
}

int frameRateFromText(const QString &text)
{
    return integerOr(text, 30);
}

int pictureRepeats(int framesPerSecond, double seconds)
{
    // Example: 25 fps for 2 s gives 24.7 * 2 = 49.4, so 49 hold frames.
    return std::max(1, roundHalfEven((framesPerSecond - 0.3) * seconds));
}

int effectRepeats(int framesPerSecond, double seconds)
{
    // Example: 25 fps for 1.5 s gives 37.5, which rounds to 38, the even neighbour.
    return std::max(1, roundHalfEven(framesPerSecond * seconds));
}

int timelineFrames(int pictures, int pictureRepeats, int effectRepeats)
{
    // Example: 3 pictures, holds of 49 and transitions of 25 give 3 * 74 + 25 + 2 = 249 frames.
    // The extra transition is the one out of black; the 2 is the pair of black end frames.
    return pictures * (pictureRepeats + effectRepeats) + effectRepeats + 2;
}

double limitedTransitionTime(double transitionSeconds, double pictureSeconds)
{
    // Example: a 4 s picture with a 3 s transition gives 2 s; exactly half passes unchanged.
    return transitionSeconds > pictureSeconds / 2 ? pictureSeconds / 2 : transitionSeconds;
}

QRect pictureRect(int w, int h, int W, int H)
{
    // Non-positive sizes give an empty QRect, which paintPicture reports as too small.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return {};
    const double a = double(w) / W;
    const double b = double(h) / H;
    // With a >= b the picture is relatively wider: it spans the full width, with margin m above
    // and below.
    if (a >= b) {
        const int m = roundHalfEven((H - h / a) / 2);
        return QRect(QPoint(0, m), QPoint(W - 1, H - m - 1));
    }
    // Example: 4000 x 3000 into 1280 x 720 gives b ≈ 4.17 > a = 3.125, so m = (1280 - 960) / 2 =
    // 160 and the rect is 960 x 720. A 1 x 1000 picture gives m = 640, an empty rect.
    const int m = roundHalfEven((W - w / b) / 2);
    return QRect(QPoint(m, 0), QPoint(W - m - 1, H - 1));
}

QString frameSettingsProblem(const QString &frameRateText, const QString &frameSizeText)
{
    static const QRegularExpression rateForm(QStringLiteral("^\\s*\\d{1,4}\\s*$"));
    // The size form accepts 1 to 5 digits on each side of a lowercase x, with no spaces around it.
    static const QRegularExpression sizeForm(QStringLiteral("^\\s*(\\d{1,5})x(\\d{1,5})\\s*$"));
    const QString rate = frameRateText.trimmed();
    const int f = rate.toInt();
    if (!rateForm.match(frameRateText).hasMatch() || f < 1 || f > 120)
        return QStringLiteral("Die Bildrate „%1“ ist ungültig: bitte eine ganze Zahl von Bildern pro "
                              "Sekunde von 1 bis 120 eingeben, z. B. 25.")
            .arg(rate);
    const QRegularExpressionMatch m = sizeForm.match(frameSizeText);
    if (!m.hasMatch())
        return QStringLiteral(
                   "Die Videogröße „%1“ ist ungültig: bitte Breite x Höhe eingeben, z. B. 1280x720.")
            .arg(frameSizeText.trimmed());
    const int w = m.captured(1).toInt();
    const int h = m.captured(2).toInt();
    // Example: 1279x720 is rejected for its odd width, and 8194x720 for exceeding 8192.
    if (w < 16 || h < 16 || w > 8192 || h > 8192 || w % 2 || h % 2)
        return QStringLiteral("Die Videogröße „%1“ ist ungültig: Breite und Höhe müssen gerade Zahlen von 16 "
                              "bis 8192 sein.")
            .arg(frameSizeText.trimmed());
    return {};
}

QByteArray frameInputOptions(const QString &frameRateText, const QString &frameSizeText, bool realTime)
{
    // The rate and size texts are inserted as typed; realTime adds -re, which reads the input at
    // its native rate.
    QByteArray o = "-f frameinput -input_type canvas -pix_fmt bgra -r " + frameRateText.toUtf8() + " -s " +
                   frameSizeText.toUtf8();
    if (realTime)
        o += " -re";
    return o;
}

QByteArray audioInputOptions(bool realTime)
{
    return realTime ? QByteArray(" -re") : QByteArray();
}

QByteArray outputOptions(bool mp3, const QString &frameRateText, const QString &frameSizeText)
{
    // -g 10 puts a keyframe at least every 10 frames; mp3 selects libmp3lame, otherwise aac.
    return "-c:v libx264 -pix_fmt yuv420p -g 10 -c:a " + QByteArray(mp3 ? "libmp3lame" : "aac") + " -r " +
           frameRateText.toUtf8() + " -s " + frameSizeText.toUtf8();
}

QString progressText(const TProgressInfo &info)
{
    return QString::asprintf("Frame number: %d; FPS: %d; Size: %lld; Time: %lld", int(info.FrameNumber),
                             int(info.FPS), (long long)info.CurrentSize, (long long)info.CurrentDuration) +
           QStringLiteral(";  ") + durationText(info.CurrentDuration);
}

bool isPictureFileName(const QString &fileName)
{
    // The suffix after the last dot, lowercased: "photo.JPG" counts, while "photo.gif" or a name
    // without a dot does not.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("bmp") || suffix == QLatin1String("jpg") ||
           suffix == QLatin1String("jpeg") || suffix == QLatin1String("png");
}

} // namespace vidmaro::slideshow
