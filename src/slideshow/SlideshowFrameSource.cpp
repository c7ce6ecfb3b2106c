/*
 * Produces the show one frame per call from three W x H RGB32 buffers. FSource holds the picture a
 * transition starts from. FDestination holds the picture it goes to, and is also the hold frame.
 * FTarget receives each drawn transition frame. start() must run before readFrame(), which steps
 * through hold and transition frames, loads the next picture when a transition begins, and copies
 * the chosen buffer into the encoder's canvas. Effects, random numbers and logging go through
 * replaceable function members, so tests can drive it without the effect table.
 */
#include "slideshow/SlideshowFrameSource.h"

#include "slideshow/PSEffect.h"
#include "slideshow/SlideshowRules.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <cstring>

namespace vidmaro::slideshow {

namespace {

// Same size and format: one copy of the pixels into dst's own buffer (no new buffer per frame).
void copyPixels(QImage &dst, const QImage &src)
{
    // Any difference in size, format or row length falls back to a deep copy that replaces dst;
    // the memcpy needs identical layouts.
    if (dst.size() != src.size() || dst.format() != src.format() ||
        dst.bytesPerLine() != src.bytesPerLine()) {
        dst = src.copy();
        return;
    }
    std::memcpy(dst.bits(), src.constBits(), size_t(src.sizeInBytes()));
}

} // namespace

SlideshowFrameSource::SlideshowFrameSource()
    : FRandom(std::mt19937::result_type(QDateTime::currentMSecsSinceEpoch()))
{
    drawEffect = [](int n, QImage &target, const QImage &destination, int p) {
        PSEffect::drawTransition(n, target, destination, p);
    };
}

int SlideshowFrameSource::nextRandomEffect()
{
    // A set randomEffectNumber takes precedence; otherwise the uniform draw gives 1 .. EffectCount
    // inclusive.
    if (randomEffectNumber)
        return randomEffectNumber();
    return std::uniform_int_distribution<int>(1, PSEffect::EffectCount)(FRandom);
}

void SlideshowFrameSource::start(const Settings &s)
{
    FPictures = s.pictures;
    // Sizes below 1 become 1, so the buffers are never null; readFrame treats a null FSource as
    // "not started".
    FFrameWidth = std::max(1, s.width);
    FFrameHeight = std::max(1, s.height);
    FSource = QImage(FFrameWidth, FFrameHeight, QImage::Format_RGB32);
    FDestination = QImage(FFrameWidth, FFrameHeight, QImage::Format_RGB32);
    FTarget = QImage(FFrameWidth, FFrameHeight, QImage::Format_RGB32);
    FSource.fill(Qt::black);
    FDestination.fill(Qt::black);
    FTarget.fill(Qt::black);

    FLastFrameDrawn = 0;
    FDoTransition = true;
    FPictureIndex = -1;
    FPictureProgress = 0;
    FEffectProgress = 0;
    // -1 differs from every p, so the first transition frame is always drawn.
    FLastEffectProgress = -1;

    FPictureRepeats = std::max(1, s.pictureRepeats);
    FEffectRepeats = std::max(1, s.effectRepeats);

    FRandomEffect = s.randomEffect;
    FEffectIndex = s.effectItem;
    // Item 0 with random on picks a random first effect, reseeding only when no test hook supplies
    // numbers; any out-of-range result falls back to effect 1.
    if (FEffectIndex == 0 && FRandomEffect) {
        if (!randomEffectNumber)
            FRandom.seed(std::mt19937::result_type(QDateTime::currentMSecsSinceEpoch()));
        FEffectIndex = nextRandomEffect();
    }
    if (FEffectIndex < 1 || FEffectIndex > PSEffect::EffectCount)
        FEffectIndex = 1;
}

bool SlideshowFrameSource::paintPicture(QImage &destination, const QString &path, QString *error)
{
    // Filled black first, so a failed load leaves a black frame and the margins around a fitted
    // picture stay black.
    destination.fill(Qt::black);
    const int W = destination.width(), H = destination.height();
    QImageReader reader(path);
    // The content decides, not the name: a PNG saved as ".jpg" is still a picture.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // An invalid or empty stored size skips reading, and the error path reports the reader's
    // message.
    const QSize stored = reader.size();
    QImage picture;
    QRect rect;
    if (stored.isValid() && !stored.isEmpty()) {
        // Phones store upright photos turned, with a tag saying how to turn them back.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        // Example: a photo stored 4000 x 3000 and tagged as turned is fitted as 3000 x 4000.
        const QSize shown = turned ? stored.transposed() : stored;
        rect = pictureRect(shown.width(), shown.height(), W, H);
        if (rect.isEmpty()) {
            if (error)
                *error = QStringLiteral("zu klein für das Video");
            return false;
        }
        // Decoded straight to the size it is shown at: a JPEG is then decoded at a fraction
        // of its size, which makes a 4000 x 3000 photo several times faster to load.
        reader.setScaledSize(turned ? rect.size().transposed() : rect.size());
        picture = reader.read();
    }
    if (picture.isNull()) {
        if (error) {
            const QString why = reader.errorString();
            *error = QFileInfo(path).exists() ? why : QStringLiteral("Datei nicht gefunden");
        }
        return false;
    }
    // If the decoder returns another size, a smooth scale makes the picture match rect exactly.
    if (picture.size() != rect.size())
        picture = picture.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&destination);
    // Source mode copies the pixels as they are, without blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect.topLeft(), picture);
    return true;
}

void SlideshowFrameSource::loadPicture(int index)
{
    const QString path = FPictures.value(index);
    QString error;
    // On failure FDestination is already black from paintPicture, so the show goes on with a black
    // picture.
    if (!paintPicture(FDestination, path, &error) && log)
        log(QStringLiteral(
                "***Bild kann nicht gelesen werden, an seiner Stelle bleibt das Bild schwarz: %1 (%2)")
                .arg(path, error));
}

void SlideshowFrameSource::drawTransition(int p)
{
    // Effects paint over what the target already holds, so it starts as the source each time: p 0
    // shows the source, 100 or more the destination.
    copyPixels(FTarget, FSource);
    if (p >= 100)
        copyPixels(FTarget, FDestination);
    else if (p > 0 && drawEffect)
        drawEffect(FEffectIndex, FTarget, FDestination, p);
}

int SlideshowFrameSource::readFrame(QImage &canvas, bool *stopRequested)
{
    if (stopRequested)
        *stopRequested = false;
    const int count = int(FPictures.size());
    // No pictures, or start() never called (FSource still null), ends the show at once.
    if (count == 0 || FSource.isNull())
        return -1;

    // 1. Prepare, depending on where the show stands.
    if (FPictureIndex < 0 && FEffectProgress == 0) {
        // On the first call the source is black and picture 0 becomes the destination, so the show
        // opens with a transition from black.
        FSource.fill(Qt::black);
        loadPicture(0);
        FDoTransition = true;
    } else if (FPictureIndex >= count) {
        // The last transition is over: two black frames, then the end.
        if (endWithPictures && endWithPictures() && stopRequested)
            *stopRequested = true;
        FDoTransition = false;
        // Past the last picture the hold branch below runs: calls with FLastFrameDrawn 0 and 1
        // give black frames, and the third call returns -1.
        if (FLastFrameDrawn > 1)
            return -1;
        if (FLastFrameDrawn == 1)
            FDestination.fill(Qt::black);
        ++FLastFrameDrawn;
    } else if (FDoTransition && FEffectProgress == 0) {
        // A transition begins.
        copyPixels(FSource, FDestination);
        if (FPictureIndex < count - 1)
            loadPicture(FPictureIndex + 1);
        else
            FDestination.fill(Qt::black);
    }

    const QImage *frame = nullptr;
    if (FDoTransition) {
        // 2. A transition frame; each percentage is drawn once.
        frame = &FTarget;
        // Transition frame k of n draws p = k * 100 / n. With n = 4 this gives 0, 25, 50 and 75,
        // and the following hold frame shows the full destination. With n > 100, frames sharing a
        // p reuse FTarget.
        const int p = FEffectProgress * 100 / FEffectRepeats;
        if (p != FLastEffectProgress) {
            FLastEffectProgress = p;
            drawTransition(p);
        }
        // After the last transition frame the index moves on. The next effect is then drawn at
        // random, or taken in table order (176 wraps to 1) when continueEffects says so, or else
        // kept.
        if (++FEffectProgress >= FEffectRepeats) {
            ++FPictureIndex;
            if (FRandomEffect)
                FEffectIndex = nextRandomEffect();
            else if (continueEffects && continueEffects())
                FEffectIndex = FEffectIndex >= PSEffect::EffectCount ? 1 : FEffectIndex + 1;
            if (FEffectIndex < 1 || FEffectIndex > PSEffect::EffectCount)
                FEffectIndex = 1;
            FEffectProgress = 0;
            FLastEffectProgress = -1;
            FDoTransition = false;
        }
    } else {
        // 3. A hold frame: the picture itself.
        frame = &FDestination;
        // Each picture is held for FPictureRepeats frames, then a transition follows.
        if (++FPictureProgress >= FPictureRepeats) {
            FPictureProgress = 0;
            FDoTransition = true;
        }
    }

    // 4. Into the encoder's canvas.
    if (canvas.size() == frame->size() && canvas.depth() == 32 && !canvas.isNull()) {
        uchar *dst = canvas.bits();
        const qsizetype line = std::min(canvas.bytesPerLine(), frame->bytesPerLine());
        for (int y = 0; y < frame->height(); ++y)
            std::memcpy(dst + y * canvas.bytesPerLine(), frame->constScanLine(y), size_t(line));
    } else {
        canvas = frame->convertToFormat(QImage::Format_ARGB32);
    }
    return 0;
}

} // namespace vidmaro::slideshow
