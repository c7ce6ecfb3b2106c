#pragma once
// The slideshow's frames, one per request: from black into the first picture, each picture
// held and followed by a transition into the next (the last one into black), then two black
// frames and the end. Plain class: the window hands it its settings at the start and answers
// the encoder's frame requests with it; the tests drive it without a window.

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <random>

namespace vidmaro::slideshow {

class SlideshowFrameSource {
public:
    struct Settings {
        QStringList pictures;
        int width = 320;
        int height = 240;
        int pictureRepeats = 1; // frames per hold, >= 1
        int effectRepeats = 1;  // frames per transition, >= 1
        int effectItem = 0;     // item of the effect list: 0 "Zufall", else effect n
        bool randomEffect = true;
    };

    SlideshowFrameSource();

    // Read at the moment they matter, so the window's boxes may change during a run:
    // after each transition (next effect in table order) and when the pictures are used up
    // (end the whole encoding with them).
    std::function<bool()> continueEffects;
    std::function<bool()> endWithPictures;
    // A random effect number 1 .. EffectCount; by default from a generator seeded by the clock.
    std::function<int()> randomEffectNumber;
    // Draws effect n at p (1 .. 99) into target from destination; by default the effect table.
    std::function<void(int n, QImage &target, const QImage &destination, int p)> drawEffect;
    // A line for the window's log (a picture that cannot be read).
    std::function<void(const QString &)> log;

    // Resets the show for a new run (Start steps 1 to 4).
    void start(const Settings &settings);

    // Paints the next frame into canvas (W x H, 32-bit): 0, or -1 when the show is over. Every
    // pixel of the canvas is written (a canvas of another size or depth gets a new picture).
    // *stopRequested tells that the encoding should end now that the pictures are used up.
    int readFrame(QImage &canvas, bool *stopRequested);

    // Fits picture `path` into a black W x H picture; false (and a black picture, *error) when
    // it cannot be read. The picture's orientation tag is honoured.
    static bool paintPicture(QImage &destination, const QString &path, QString *error);

    // State, for the window and the tests.
    int FPictureIndex = -1;
    int FPictureRepeats = 1;
    int FPictureProgress = 0;
    bool FDoTransition = true;
    int FEffectIndex = 1;
    bool FRandomEffect = false;
    int FEffectRepeats = 1;
    int FEffectProgress = 0;
    int FLastEffectProgress = -1;
    int FLastFrameDrawn = 0;
    int FFrameWidth = 0;
    int FFrameHeight = 0;
    QImage FSource;
    QImage FDestination;
    QImage FTarget;
    QStringList FPictures;

private:
    void loadPicture(int index);
    void drawTransition(int p);
    int nextRandomEffect();
    std::mt19937 FRandom;
};

} // namespace vidmaro::slideshow
