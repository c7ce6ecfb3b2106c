// The slideshow: its timeline and frame counts, the effect order, the drawn percentages, the
// picture fitted into the frame, pictures that cannot be read, the window's controls, settings
// and bad input, and whole shows made through the real window and checked with ffprobe.

#include "MediaProbe.h"
#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "app/Startup.h"
#include "common/ProgramValues.h"
#include "controls/DialogFilters.h"
#include "controls/PreviewWindow.h"
#include "controls/RadioGroup.h"
#include "controls/VideoSurface.h"
#include "engine/TFFEncoder.h"
#include "mainwindow/TfrmConverter.h"
#include "slideshow/PSEffect.h"
#include "slideshow/PictureList.h"
#include "slideshow/SlideshowFrameSource.h"
#include "slideshow/SlideshowRules.h"
#include "slideshow/TfrmPicturesTransitions2Video.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace vidmaro::slideshow;

class TestSlideshow : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test function. It fills the four picture and sound paths that most
    // tests share, and fails the whole run if any of them could not be made.
    void initTestCase();

    // Rules.
    void frameCounts_data();
    void frameCounts();
    void frameSizeText_data();
    void frameSizeText();
    void frameSettingsProblems_data();
    void frameSettingsProblems();
    void optionTextsAndProgress();

    // Frame source.
    void timelineSequence_data();
    void timelineSequence();
    void drawnPercentages_data();
    void drawnPercentages();
    void effectOrder_data();
    void effectOrder();
    void continueEffectsReadDuringRun();
    void endWithPicturesAsksStop();

    // Pictures.
    void fitting_data();
    void fitting();
    void pictureFiles_data();
    void pictureFiles();
    void unreadablePictureMidRun();

    // Window.
    void controlsAndDefaults();
    void listStatesAndDrop();
    void transitionAtMostHalfPictureTime();
    void settingsReadAndWritten();
    void badFrameSettingsRefused_data();
    void badFrameSettingsRefused();
    void audioThatIsNoAudio();
    void outputFolderNotWritable();
    void rerunAsksBeforeOverwriting();
    void menuOpensNewWindowEachTime();

    // Whole shows.
    void endToEnd_data();
    void endToEnd();
    void stopPauseAndCloseMidRun();

private:
    // Resolves a bare file name against the test data folder. Fixture files written by the tests
    // land there and are reused by later tests and later runs.
    QString data(const QString &name) const { return QDir(testmedia::dataDir()).absoluteFilePath(name); }
    // Red PNG 64x48, green BMP 48x64 (upright, so it shows bars left and right in a wider frame),
    // blue JPEG 80x60, and a 20-second sine sound. Each is made once in initTestCase.
    QString m_red, m_green, m_blue, m_sound;
};

namespace {

// A picture file of one colour, written by Qt in the format its name says.
QString colourPicture(const QString &path, QSize size, QColor colour)
{
    // A file that already has content is kept as it is, whatever its size or colour. Picture
    // fixtures therefore survive between runs, and a changed size for an existing name has no
    // effect.
    if (QFileInfo(path).size() > 0)
        return path;
    // RGB32 has no alpha, so the saved file is opaque. The format written is the one Qt infers
    // from the path's suffix.
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    // An empty string marks a failed save. initTestCase and callers that check `size() > 0` rely
    // on this.
    return img.save(path) ? path : QString();
}

// Writes raw bytes under any name, such as text or an empty file given a picture's suffix. It
// returns an empty string only when the file cannot be opened. Empty bytes give an empty file.
QString textFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    // The path is returned even if the write wrote fewer bytes than asked. Only the open is
    // checked.
    return path;
}

// Compares each of red, green and blue separately against the tolerance; alpha is ignored. The
// default of 24 absorbs JPEG and H.264 colour shifts, and callers pass 2 where black bars must be
// exact.
bool near(QRgb a, QColor b, int tol = 24)
{
    // All three channels must be within `tol`. For example, qRgb(230, 10, 5) is near red at 24,
    // but qRgb(220, 0, 0) is not, since 255 - 220 = 35.
    return qAbs(qRed(a) - b.red()) <= tol && qAbs(qGreen(a) - b.green()) <= tol &&
           qAbs(qBlue(a) - b.blue()) <= tol;
}

// Runs a frame source to its end; the colour at the centre of every frame and the stop flags.
struct Run {
    // Pixel at the canvas centre after each delivered frame, in delivery order. The timeline tests
    // turn these into letters.
    QList<QRgb> centres;
    // Value readFrame wrote to its stop flag for each delivered frame, at the same index as
    // `centres`.
    QList<bool> stops;
    // Count of frames for which readFrame returned 0. The loop stops at the first nonzero return.
    int frames = 0;
};

// Reads frames until readFrame returns nonzero or `limit` frames have been read. The limit keeps a
// source that never ends from hanging the test.
Run runSource(SlideshowFrameSource &src, int limit = 100000)
{
    Run r;
    // The canvas takes its size from the source's FFrameWidth and FFrameHeight, so start() must
    // already have run for these to hold the settings' size.
    QImage canvas(src.FFrameWidth, src.FFrameHeight, QImage::Format_ARGB32);
    for (int i = 0; i < limit; ++i) {
        // Magenta is refilled before every read. A frame that leaves the canvas untouched then
        // shows magenta, which matches none of k, r or g and turns into '?' in timelineSequence.
        canvas.fill(Qt::magenta);
        bool stop = false;
        // Any nonzero return ends the run. timelineSequence shows that -1 is returned once the
        // timeline is over.
        if (src.readFrame(canvas, &stop) != 0)
            break;
        ++r.frames;
        // The centre is width/2, height/2; with the 32x24 frames of settingsOf that is pixel (16,
        // 12).
        r.centres << canvas.pixel(canvas.width() / 2, canvas.height() / 2);
        r.stops << stop;
    }
    return r;
}

// One recorded call of the source's effect routine: the effect number and the percentage it was
// asked to draw.
struct DrawCall {
    // Effect number as passed to drawEffect. The window's style list shows the effects as items 1
    // to 176.
    int effect;
    // Progress percentage handed to the effect, k * 100 div E for the k-th frame of a transition
    // (see drawnPercentages).
    int p;
};

// A frame source that records the effect calls instead of drawing.
void recordDraws(SlideshowFrameSource &src, QList<DrawCall> *calls)
{
    // Replacing drawEffect leaves the canvas as the source prepared it. Transition frames
    // therefore show the picture being left, which the timeline letters depend on. The lambda
    // holds the raw list pointer, so the list must outlive every readFrame call.
    src.drawEffect = [calls](int n, QImage &, const QImage &, int p) { calls->append({n, p}); };
}

// Frame source settings for rule tests: P hold frames per picture, E frames per transition, a
// 32x24 frame, and the effect item and random flag passed through.
SlideshowFrameSource::Settings settingsOf(const QStringList &pictures, int P, int E, int item = 0,
                                          bool random = false)
{
    SlideshowFrameSource::Settings s;
    s.pictures = pictures;
    // A tiny frame keeps painting cheap. Centre samples then land on pixel (16, 12).
    s.width = 32;
    s.height = 24;
    s.pictureRepeats = P;
    s.effectRepeats = E;
    s.effectItem = item;
    s.randomEffect = random;
    return s;
}

// Answers the next opening of a file dialog with `action`; a dialog that is still open after
// it (the action did not end it) is cancelled, so a test never hangs in it.
void answerDialog(QFileDialog *d, std::function<void()> action)
{
    // Queued with the dialog as context, so the action runs only after control reaches the event
    // loop, that is, once the caller has opened the dialog. If the dialog is destroyed first, the
    // timer is dropped.
    QTimer::singleShot(0, d, [d, action] {
        action();
        // If the action left the dialog open, for example because a name was not accepted,
        // rejecting it returns control to the caller instead of blocking in a modal loop.
        if (d->isVisible())
            d->reject();
    });
}

// Chooses these files in an open dialog as a user would: their names typed in its name field.
void chooseFiles(QFileDialog *d, const QStringList &files)
{
    // The file names are typed into the name field, so the dialog's own handling of typed names is
    // what accepts them.
    answerDialog(d, [d, files] {
        // All files must share the first file's folder, since only that folder is set and bare
        // names are typed.
        d->setDirectory(QFileInfo(files.first()).absolutePath());
        QStringList names;
        for (const QString &f : files)
            names << u'"' + QFileInfo(f).fileName() + u'"';
        // `fileNameEdit` is the object name Qt gives the name field in its non-native file dialog.
        // If no such child is found, nothing is typed.
        if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(files.size() == 1 ? QFileInfo(files.first()).fileName() : names.join(u' '));
        // Called through the QDialog base; because accept is virtual, the file dialog's own accept
        // still runs and reads the typed names.
        static_cast<QDialog *>(d)->accept();
    });
}

// A window in a program folder of its own (its settings file there).
struct Window {
    // Program folder used when none is given, removed with the Window.
    QTemporaryDir dir;
    // Program values handed to the window: its program folder and the settings file inside it.
    vidmaro::ProgramValues values;
    ScriptedPrompt prompt;
    // Members are built in declaration order, so `values` and `prompt` already exist when the
    // context takes them. Moving this line above them would hand over unconstructed objects.
    vidmaro::AppContext ctx{values, prompt, {}};
    // A QPointer becomes null when the window deletes itself on close. Tests use this to see that
    // closing destroyed it.
    QPointer<TfrmPicturesTransitions2Video> w;
    explicit Window(const QString &folder = {})
    {
        // The folder always ends in '/', and the settings path is built by plain concatenation
        // onto it.
        values.programFolder = (folder.isEmpty() ? dir.path() : folder) + QLatin1Char('/');
        values.settingsFile = values.programFolder + QStringLiteral("Vidmaro.ini");
        // Created after the settings path is set, so the window reads its settings from this
        // folder.
        w = new TfrmPicturesTransitions2Video(ctx);
    }
    // A window already gone leaves the pointer null, and deleting null does nothing.
    ~Window() { delete w.data(); }
    // Whole text of the window's log, or empty once the window is gone.
    QString log() const { return w ? w->moLog->toPlainText() : QString(); }
    // Chooses the output file through the save dialog as a user would.
    void chooseOutput(const QString &path)
    {
        // Runs the window's real Save-as handler with the answer queued first, so output paths go
        // through the same dialog rules as a user's choice.
        QFileDialog *d = w->SaveDialog1;
        answerDialog(d, [d, path] {
            d->selectFile(path);
            static_cast<QDialog *>(d)->accept();
        });
        // The dialog opens inside this call and is answered by the queued action above.
        w->btnOpenClick();
    }
    // Waits up to `ms` for the run to end while letting events flow. It returns false on timeout
    // or when the window has been deleted.
    bool waitForEnd(int ms = 120000)
    {
        QElapsedTimer t;
        t.start();
        // Polls every 20 ms. QTest::qWait processes events, so the encoder's signals and the
        // window's end handling can run.
        while (w && w->running() && t.elapsed() < ms)
            QTest::qWait(20);
        // Extra time for events posted as the run ends, such as log lines and button states,
        // before the caller checks them.
        QTest::qWait(50);
        return w && !w->running();
    }
};

// Grabs one frame of a finished video as a PNG beside it. The name carries the time in
// milliseconds, for example show.mp4.2300.png at 2.3 s, so several grabs of one file do not
// collide.
QImage frameAt(const QString &file, double seconds)
{
    const QString png = file + QStringLiteral(".%1.png").arg(int(seconds * 1000));
    // The old grab is removed first, so a failed ffmpeg call yields a null QImage rather than a
    // stale picture.
    QFile::remove(png);
    // `-ss` before `-i` makes ffmpeg seek in the input; `-frames:v 1` writes a single image.
    testmedia::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", QString::number(seconds), "-i",
                                                  file, "-frames:v", "1", png});
    return QImage(png);
}

} // namespace

void TestSlideshow::initTestCase()
{
    // Three formats, each chosen by its suffix, and three different aspect ratios.
    m_red = colourPicture(data("ss_red.png"), {64, 48}, Qt::red);
    m_green = colourPicture(data("ss_green.bmp"), {48, 64}, Qt::green);
    m_blue = colourPicture(data("ss_blue.jpg"), {80, 60}, Qt::blue);
    // A generated 20-second tone, longer than any show here. endToEnd uses it to see a show end
    // with its pictures.
    m_sound = testmedia::fixture(QStringLiteral("ss_sound.mp3"), {"-f", "lavfi", "-i", "sine=d=20"});
    QVERIFY(!m_red.isEmpty() && !m_green.isEmpty() && !m_blue.isEmpty() && !m_sound.isEmpty());
}

// ---- Rules -------------------------------------------------------------------------------

void TestSlideshow::frameCounts_data()
{
    // Frames per second, whole numbers only.
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("pictureSeconds");
    QTest::addColumn<double>("transitionSeconds");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("E");
    QTest::addColumn<int>("frames");
    // round(9.7 * 5) = round(48.5) = 48: the half goes to the even neighbour.
    QTest::newRow("3 pictures, 10 fps, 5 s, 1 s") << 10 << 5.0 << 1.0 << 3 << 48 << 10 << 186;
    // One picture: 1 * (48 + 10) + 10 + 2 = 70. The count follows pictures * (P + E) + E + 2, with
    // E frames into the first picture and two closing frames.
    QTest::newRow("one picture") << 10 << 5.0 << 1.0 << 1 << 48 << 10 << 70;
    // A transition time of 0 still gives one transition frame: E = 1, so 3 * 49 + 1 + 2 = 150.
    QTest::newRow("transition time 0") << 10 << 5.0 << 0.0 << 3 << 48 << 1 << 150;
    // round(0.7 * 1) = 1 hold frame; round(1 * 0.5) = round(0.5) = 0 becomes 1 transition frame; 2
    // * 2 + 1 + 2 = 7.
    QTest::newRow("1 s at 1 fps") << 1 << 1.0 << 0.5 << 2 << 1 << 1 << 7;
    // round(0.7 * 5) = round(3.5) = 4, round(1 * 2.5) = 2.
    QTest::newRow("half to even upwards") << 1 << 5.0 << 2.5 << 1 << 4 << 2 << 10;
    // round(24.7 * 3) = round(74.1) = 74 and E = 25, so 20 * 99 + 25 + 2 = 2007.
    QTest::newRow("25 fps, 3 s, 1 s, 20 pictures") << 25 << 3.0 << 1.0 << 20 << 74 << 25 << 2007;
    // round(29.7 * 1.5) = round(44.55) = 45 and round(30 * 0.5) = 15, so 2 * 60 + 15 + 2 = 137.
    QTest::newRow("30 fps, 1.5 s, 0.5 s") << 30 << 1.5 << 0.5 << 2 << 45 << 15 << 137;
}

// The counts as computed, and as the frame source really delivers them.
void TestSlideshow::frameCounts()
{
    QFETCH(int, fps);
    QFETCH(double, pictureSeconds);
    QFETCH(double, transitionSeconds);
    QFETCH(int, pictures);
    QFETCH(int, P);
    QFETCH(int, E);
    QFETCH(int, frames);
    // The rule functions alone, checked before the frame source. A mismatch here points to the
    // arithmetic rather than the source.
    QCOMPARE(pictureRepeats(fps, pictureSeconds), P);
    QCOMPARE(effectRepeats(fps, transitionSeconds), E);
    // timelineFrames takes the counts from the row, not the results above, so each step is tested
    // separately.
    QCOMPARE(timelineFrames(pictures, P, E), frames);
    // Effects are recorded rather than drawn, so only the number of frames and calls matters here.
    SlideshowFrameSource src;
    QList<DrawCall> calls;
    recordDraws(src, &calls);
    QStringList list;
    // Red and green alternate so neighbouring pictures differ. Only the count is checked here.
    for (int i = 0; i < pictures; ++i)
        list << (i % 2 ? m_green : m_red);
    src.start(settingsOf(list, P, E));
    // The source must deliver exactly the computed count before readFrame stops returning 0.
    QCOMPARE(runSource(src).frames, frames);
    // Transitions of one frame draw no effect (p stays 0).
    QCOMPARE(calls.isEmpty(), E == 1);
}

// Frame sizes as typed into the editable size box. A missing or unreadable part falls back to 320.
void TestSlideshow::frameSizeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::newRow("usual") << "1280x720" << 1280 << 720;
    // Text with no number at all gives 320 for both sides.
    QTest::newRow("no x") << "abc" << 320 << 320;
    // A number with no x is taken as the height; the missing width becomes 320.
    QTest::newRow("number without x") << "640" << 320 << 640;
    QTest::newRow("no height") << "1280x" << 1280 << 320;
    QTest::newRow("no width") << "x720" << 320 << 720;
    // Blanks around the numbers and the x are ignored.
    QTest::newRow("blanks") << " 800 x 600 " << 800 << 600;
}

void TestSlideshow::frameSizeText()
{
    QFETCH(QString, text);
    QFETCH(int, W);
    QFETCH(int, H);
    const FrameSize s = frameSizeFromText(text);
    QCOMPARE(s.width, W);
    QCOMPARE(s.height, H);
}

// Rate and size as typed; the first words of the expected problem text, or empty when the pair
// must be accepted.
void TestSlideshow::frameSettingsProblems_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("problemStart"); // empty: usable
    // The texts are German, as the window shows them. Only their beginning is compared, so the
    // rest of the wording can change.
    const QString badRate = QStringLiteral("Die Bildrate");
    const QString badSize = QStringLiteral("Die Videogröße");
    // Values as the list offers them are accepted, including the leading zero of "05" and the
    // largest size.
    QTest::newRow("list values") << "05"
                                 << "2560x1920"
                                 << "";
    // Size rows: text with no numbers, a missing height, an odd width and extra command-line
    // options must all be refused.
    QTest::newRow("size abc") << "10"
                              << "abc" << badSize;
    QTest::newRow("size 1280x") << "10"
                                << "1280x" << badSize;
    // 321 is odd. The test expects such a width to be refused, not rounded.
    QTest::newRow("odd size") << "10"
                              << "321x240" << badSize;
    // A size with anything after it is refused, so typed text cannot carry extra encoder options.
    QTest::newRow("options in the size") << "10"
                                         << "320x240 -y" << badSize;
    QTest::newRow("rate 0") << "0"
                            << "320x240" << badRate;
    // Rate rows: zero, words, decimals and nothing are all refused. Only whole positive numbers
    // pass.
    QTest::newRow("rate text") << "schnell"
                               << "320x240" << badRate;
    // "29.97" is refused even though it is a common video rate. Only whole numbers are allowed.
    QTest::newRow("rate with decimals") << "29.97"
                                        << "320x240" << badRate;
    QTest::newRow("empty rate") << ""
                                << "320x240" << badRate;
}

void TestSlideshow::frameSettingsProblems()
{
    QFETCH(QString, rate);
    QFETCH(QString, size);
    QFETCH(QString, problemStart);
    // The return is empty when both values can be used. Otherwise it names the first problem
    // found.
    const QString problem = frameSettingsProblem(rate, size);
    if (problemStart.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.startsWith(problemStart), qPrintable(problem));
}

// Option strings handed to the encoder, the status line, and the small rules the window uses.
void TestSlideshow::optionTextsAndProgress()
{
    // With the third argument true, "-re" is appended, so the frame input is read at its real
    // rate; false leaves it off.
    QCOMPARE(frameInputOptions("10", "1280x720", true),
             QByteArray("-f frameinput -input_type canvas -pix_fmt bgra -r 10 -s 1280x720 -re"));
    QCOMPARE(frameInputOptions("25", "320x240", false),
             QByteArray("-f frameinput -input_type canvas -pix_fmt bgra -r 25 -s 320x240"));
    // The leading blank lets the text be appended directly to other audio input options.
    QCOMPARE(audioInputOptions(true), QByteArray(" -re"));
    QCOMPARE(audioInputOptions(false), QByteArray());
    // Only the audio codec follows the flag: false gives aac, true gives libmp3lame. Rate and size
    // are passed through as given.
    QCOMPARE(outputOptions(false, "10", "1280x720"),
             QByteArray("-c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -r 10 -s 1280x720"));
    QCOMPARE(outputOptions(true, "25", "640x480"),
             QByteArray("-c:v libx264 -pix_fmt yuv420p -g 10 -c:a libmp3lame -r 25 -s 640x480"));
    // Progress values as the encoder reports them.
    TProgressInfo p;
    p.FrameNumber = 186;
    p.FPS = 42;
    p.CurrentSize = 5000000000LL;
    // The duration is in microseconds: 3723500000 µs = 3723.5 s = 1 h 2 min 3.5 s. The half second
    // is dropped, giving 01:02:03.
    p.CurrentDuration = 3723500000LL;
    QCOMPARE(progressText(p),
             QStringLiteral("Frame number: 186; FPS: 42; Size: 5000000000; Time: 3723500000;  01:02:03"));
    // The transition is capped at half the picture time: for 3 s with a 5 s picture, 5 / 2 = 2.5;
    // a 2 s transition stays as it is.
    QCOMPARE(limitedTransitionTime(3, 5), 2.5);
    QCOMPARE(limitedTransitionTime(2, 5), 2.0);
    // The suffix check ignores case and folder, so "/a/B.JPEG" and "x.Png" both count as pictures.
    QVERIFY(isPictureFileName("/a/B.JPEG") && isPictureFileName("x.Png") && isPictureFileName("y.bmp"));
    // A bare "png" has no suffix, so it is not a picture name.
    QVERIFY(!isPictureFileName("song.mp3") && !isPictureFileName("png"));
    // The program's own filter text is turned into Qt name filters. The upper-case patterns still
    // match lower-case names in the dialog, as controlsAndDefaults shows.
    QCOMPARE(vidmaro::qtNameFilters(kPictureFilter), QStringList{"Picture Files (*.BMP *.JPEG *.JPG *.PNG)"});
    QCOMPARE(vidmaro::qtNameFilters(kVideoFilter), (QStringList{"AVI (*.avi)", "MPG4 (*.mp4)"}));
}

// ---- Frame source ----------------------------------------------------------------------

void TestSlideshow::timelineSequence_data()
{
    // Number of pictures taken from red and green in that order; each is held for 4 frames.
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("E");
    QTest::addColumn<QString>("expected"); // one letter per frame: k black, r red, g green
    // The effect routine draws nothing here, so a transition frame shows the picture it leaves.
    QTest::newRow("one picture") << 1 << 3
                                 << "kkk"
                                    "rrrr"
                                    "rrr"
                                    "kk";
    // Two pictures, E = 2: black into red, red held, red into green, green held, green out, then
    // the two closing black frames.
    QTest::newRow("two pictures") << 2 << 2
                                  << "kk"
                                     "rrrr"
                                     "rr"
                                     "gggg"
                                     "gg"
                                     "kk";
    // A transition of one frame shows the old picture; the new one comes with the hold.
    QTest::newRow("transition time 0") << 2 << 1
                                       << "k"
                                          "rrrr"
                                          "r"
                                          "gggg"
                                          "g"
                                          "kk";
}

// The effect routine is recorded, not drawn. Each letter therefore tells which picture the source
// put on the canvas for that frame.
void TestSlideshow::timelineSequence()
{
    QFETCH(int, pictures);
    QFETCH(int, E);
    QFETCH(QString, expected);
    SlideshowFrameSource src;
    QList<DrawCall> calls;
    recordDraws(src, &calls);
    // mid(0, pictures) takes red only, or red then green.
    src.start(settingsOf(QStringList{m_red, m_green}.mid(0, pictures), 4, E));
    const Run r = runSource(src);
    QString seen;
    for (QRgb c : r.centres)
        seen += near(c, Qt::black) ? u'k' : near(c, Qt::red) ? u'r' : near(c, Qt::green) ? u'g' : u'?';
    QCOMPARE(seen, expected);
    // After the end, the end stays.
    QImage canvas(32, 24, QImage::Format_ARGB32);
    bool stop = false;
    // A read after the last frame still returns -1 and does not start over.
    QCOMPARE(src.readFrame(canvas, &stop), -1);
}

// Percentages expected in one transition of E frames. The first frame of a transition shows the
// old picture and calls no effect.
void TestSlideshow::drawnPercentages_data()
{
    QTest::addColumn<int>("E");
    QTest::addColumn<QList<int>>("drawn");
    // k * 100 div 30 for k = 1 .. 29; 0 is the source itself, drawn without an effect.
    const QList<int> thirty{3,  6,  10, 13, 16, 20, 23, 26, 30, 33, 36, 40, 43, 46, 50,
                            53, 56, 60, 63, 66, 70, 73, 76, 80, 83, 86, 90, 93, 96};
    // 200 frames give k * 100 div 200 = k / 2, so 1 to 99, each once: frames 2 and 3 both give 1,
    // but the effect is called only for the first.
    QList<int> twoHundred, three;
    for (int p = 1; p <= 99; ++p)
        twoHundred << p;
    // 3 frames: 1 * 100 div 3 = 33 and 2 * 100 div 3 = 66.
    three << 33 << 66;
    QTest::newRow("30 frames: 0, 3, ... 96") << 30 << thirty;
    // 200 frames: the rounding repeats each value twice, yet each value is drawn once, so calls
    // are made only when p changes.
    QTest::newRow("200 frames: every percentage once") << 200 << twoHundred;
    QTest::newRow("3 frames") << 3 << three;
}

// The percentages drawn in one transition, each once, p = progress * 100 div frames.
void TestSlideshow::drawnPercentages()
{
    // The first E frames of the show are the transition from black into the only picture, drawn
    // with effect 7.
    QFETCH(int, E);
    QFETCH(QList<int>, drawn);
    SlideshowFrameSource src;
    QList<DrawCall> calls;
    recordDraws(src, &calls);
    // The picture is held 2 frames; only the first hold frame is read after the transition.
    src.start(settingsOf({m_red}, 2, E, 7));
    QImage canvas(32, 24, QImage::Format_ARGB32);
    bool stop = false;
    // Exactly one transition's worth of frames, each of which must succeed.
    for (int i = 0; i < E; ++i)
        QCOMPARE(src.readFrame(canvas, &stop), 0);
    QList<int> ps;
    // Every call in that transition uses the chosen effect, 7.
    for (const DrawCall &c : calls) {
        QCOMPARE(c.effect, 7);
        ps << c.p;
    }
    QCOMPARE(ps, drawn);
    // The next frame is the held picture, whole.
    QCOMPARE(src.readFrame(canvas, &stop), 0);
    // The first hold frame is plain red at the centre, with no effect over it.
    QVERIFY(near(canvas.pixel(16, 12), Qt::red));
    // The hold frame adds no effect call.
    QCOMPARE(calls.size(), drawn.size());
}

void TestSlideshow::effectOrder_data()
{
    // Effect combo item (0 = "Zufall", otherwise an effect number), the random flag, the
    // ContinueEffects answer, random numbers handed out in order, and the expected effect of each
    // transition.
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("random");
    QTest::addColumn<bool>("continueEffects");
    QTest::addColumn<QList<int>>("randomNumbers");
    QTest::addColumn<QList<int>>("effects"); // of the five transitions of four pictures
    // "Zufall" with random off uses effect 1 for every transition, and without continuing it never
    // steps.
    QTest::newRow("Zufall without random effects")
        << 0 << false << false << QList<int>{} << QList<int>{1, 1, 1, 1, 1};
    // Continuing from "Zufall" steps 1, 2, 3… one per transition.
    QTest::newRow("Zufall, continued") << 0 << false << true << QList<int>{} << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("one effect") << 42 << false << false << QList<int>{} << QList<int>{42, 42, 42, 42, 42};
    // Continuing wraps after the last effect: 175, 176, then back to 1.
    QTest::newRow("continued past the last")
        << 175 << false << true << QList<int>{} << QList<int>{175, 176, 1, 2, 3};
    QTest::newRow("Zufall, random") << 0 << true << false << QList<int>{9, 176, 3, 50, 1}
                                    << QList<int>{9, 176, 3, 50, 1};
    // A chosen effect starts the show; random ones follow, whatever ContinueEffects says.
    QTest::newRow("chosen, then random")
        << 12 << true << true << QList<int>{80, 81, 82, 83} << QList<int>{12, 80, 81, 82, 83};
    // Random numbers outside 1 to 176 become 1: 0 → 1, 177 → 1, 5 stays, -3 → 1, 176 stays.
    QTest::newRow("random number out of range")
        << 0 << true << false << QList<int>{0, 177, 5, -3, 176} << QList<int>{1, 1, 5, 1, 176};
}

// Four pictures give five transitions: black into the first, three between pictures, and the last
// out to black.
void TestSlideshow::effectOrder()
{
    QFETCH(int, item);
    QFETCH(bool, random);
    QFETCH(bool, continueEffects);
    QFETCH(QList<int>, randomNumbers);
    QFETCH(QList<int>, effects);
    SlideshowFrameSource src;
    QList<DrawCall> calls;
    recordDraws(src, &calls);
    // ContinueEffects is read through this callback while the source runs.
    src.continueEffects = [continueEffects] { return continueEffects; };
    // Hands out the scripted numbers in order; when they run out, 1 is returned. The list is
    // captured by reference, so the calls consume it.
    src.randomEffectNumber = [&randomNumbers] {
        return randomNumbers.isEmpty() ? 1 : randomNumbers.takeFirst();
    };
    // E = 2, so each transition draws exactly one effect call at p = 50 and the call list equals
    // the list of effects.
    src.start(settingsOf({m_red, m_green, m_blue, m_red}, 2, 2, item, random));
    // The run's frames are discarded; only the recorded calls matter here.
    runSource(src);
    QList<int> used;
    for (const DrawCall &c : calls)
        used << c.effect; // one call (p = 50) per transition of two frames
    QCOMPARE(used, effects);
}

// ContinueEffects is read after each transition: ticked in the middle of a run, the effects
// start stepping from there.
void TestSlideshow::continueEffectsReadDuringRun()
{
    // Three pictures give four transitions, starting with effect 30.
    SlideshowFrameSource src;
    QList<DrawCall> calls;
    recordDraws(src, &calls);
    bool continued = false;
    src.continueEffects = [&continued] { return continued; };
    // Random off, item 30: without continuing, every transition would stay at 30.
    src.start(settingsOf({m_red, m_green, m_blue}, 2, 2, 30, false));
    QImage canvas(32, 24, QImage::Format_ARGB32);
    bool stop = false;
    // Five frames: two of the first transition (30 drawn), two of the hold, and the first frame of
    // the second transition. That frame draws nothing but has already fixed that transition's
    // effect.
    for (int i = 0; i < 2 + 2 + 1; ++i) // first transition, hold, into the second transition
        src.readFrame(canvas, &stop);
    // Ticked only now. The second transition keeps the 30 it started with, and the next
    // transitions step to 31 and 32.
    continued = true;
    runSource(src);
    QList<int> used;
    for (const DrawCall &c : calls)
        used << c.effect;
    QCOMPARE(used, (QList<int>{30, 30, 31, 32}));
}

// With "Ende wenn keine Bilder" the source asks for the stop once the last transition is over,
// on the frames after it; unticked it never asks.
void TestSlideshow::endWithPicturesAsksStop()
{
    // Same show with the box ticked and unticked; only the stop flags may differ.
    for (const bool end : {true, false}) {
        SlideshowFrameSource src;
        QList<DrawCall> calls;
        recordDraws(src, &calls);
        src.endWithPictures = [end] { return end; };
        // One picture held 3 frames with 2-frame transitions: 2 + 3 + 2 + 2 = 9 frames.
        src.start(settingsOf({m_red}, 3, 2));
        const Run r = runSource(src);
        // The frame count does not depend on the box. Only the stop flags do.
        QCOMPARE(r.frames, 9);
        QList<bool> expected(9, false);
        // Frames 7 and 8 are the two closing black frames after the last transition, frames 5 and
        // 6.
        if (end)
            expected[7] = expected[8] = true;
        QCOMPARE(r.stops, expected);
    }
}

// ---- Pictures --------------------------------------------------------------------------

void TestSlideshow::fitting_data()
{
    // Picture size, frame size, and the rectangle the picture must fill inside the frame.
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("rect");
    // Scale 720 / 1080 = 2/3 gives 960x720. The left bar is (1280 - 960) / 2 = 160.
    QTest::newRow("1440x1080 into 1280x720: full height, bars left and right")
        << QSize(1440, 1080) << QSize(1280, 720) << QRect(160, 0, 960, 720);
    // Scale 640 / 1920 = 1/3 gives 640x360. The top bar is (480 - 360) / 2 = 60.
    QTest::newRow("1920x1080 into 640x480: full width, bars above and below")
        << QSize(1920, 1080) << QSize(640, 480) << QRect(0, 60, 640, 360);
    QTest::newRow("same aspect, enlarged") << QSize(160, 90) << QSize(1280, 720) << QRect(0, 0, 1280, 720);
    // A 1x1 picture is scaled up to the frame height: 240x240, with (320 - 240) / 2 = 40 at the
    // left.
    QTest::newRow("1x1") << QSize(1, 1) << QSize(320, 240) << QRect(40, 0, 240, 240);
}

// The rectangle as computed, and a picture of that size painted into it: its colour inside,
// black bars outside.
void TestSlideshow::fitting()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, frame);
    QFETCH(QRect, rect);
    // The computed rectangle comes first, then the same case is painted for real.
    QCOMPARE(pictureRect(picture.width(), picture.height(), frame.width(), frame.height()), rect);
    // The file name carries the size, so each row has its own white fixture.
    const QString file =
        colourPicture(data(QStringLiteral("ss_fit_%1x%2.png").arg(picture.width()).arg(picture.height())),
                      picture, Qt::white);
    // The destination starts uninitialised. The bar checks therefore hold only if paintPicture
    // paints the bars itself.
    QImage dest(frame, QImage::Format_RGB32);
    QString error;
    // A static call: painting needs no running frame source. It fills `error` when it fails.
    QVERIFY2(SlideshowFrameSource::paintPicture(dest, file, &error), qPrintable(error));
    const QPoint c = rect.center();
    // Both corner pixels of the rectangle are white, so the picture reaches its edges exactly.
    QVERIFY(near(dest.pixel(rect.topLeft()), Qt::white) && near(dest.pixel(rect.bottomRight()), Qt::white));
    QVERIFY(near(dest.pixel(c), Qt::white));
    // Where there are side bars, the pixels just outside the rectangle must be pure black
    // (tolerance 2).
    if (rect.left() > 0)
        QVERIFY(near(dest.pixel(rect.left() - 1, c.y()), Qt::black, 2) &&
                near(dest.pixel(rect.right() + 1, c.y()), Qt::black, 2));
    // The same check for bars above and below.
    if (rect.top() > 0)
        QVERIFY(near(dest.pixel(c.x(), rect.top() - 1), Qt::black, 2) &&
                near(dest.pixel(c.x(), rect.bottom() + 1), Qt::black, 2));
}

// Each row is a file, whether it should be readable, the colour expected a little above the
// centre, and the size the picture takes in a 320x240 frame (empty when unreadable).
void TestSlideshow::pictureFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QColor>("centre");
    QTest::addColumn<QSize>("shownSize"); // the picture's part of a 320x240 frame

    // 40x30 has the frame's 4:3 shape, so it fills the whole frame.
    QTest::newRow("BMP") << colourPicture(data("ss_pic.bmp"), {40, 30}, Qt::yellow) << true
                         << QColor(Qt::yellow) << QSize(320, 240);
    QTest::newRow("JPEG, upper-case name") << colourPicture(data("ss_pic.JPEG"), {40, 30}, Qt::cyan) << true
                                           << QColor(Qt::cyan) << QSize(320, 240);
    // A square picture in a 4:3 frame is 240x240, with bars at the sides.
    QTest::newRow("PNG") << colourPicture(data("ss_pic.png"), {30, 30}, Qt::red) << true << QColor(Qt::red)
                         << QSize(240, 240);
    // PNG content under a .jpg name: the picture must be read by its content, not its suffix.
    const QString pngAsJpg = data("ss_png_named.jpg");
    QFile::remove(pngAsJpg);
    // The PNG comes from colourPicture and is copied under the wrong suffix. The old copy is
    // removed first because QFile::copy does not overwrite.
    QFile::copy(colourPicture(data("ss_pic2.png"), {40, 30}, Qt::green), pngAsJpg);
    QTest::newRow("PNG named .jpg") << pngAsJpg << true << QColor(Qt::green) << QSize(320, 240);
    {
        // A phone's photo: stored lying (wide), with the tag to turn it upright.
        const QString rotated = data("ss_rotated.jpg");
        // Stored 80x40 with the left 40 columns white and the rest blue.
        QImage img(80, 40, QImage::Format_RGB32);
        img.fill(Qt::blue);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                img.setPixel(x, y, qRgb(255, 255, 255)); // white left half: the top once upright
        QImageWriter writer(rotated);
        // The orientation tag is written with the file. Read with it honoured, the picture stands
        // 40x80 and fits the frame as 120x240.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        writer.write(img);
        // The probe point lies a quarter of the shown height above the centre, in the white upper
        // half of the upright picture.
        QTest::newRow("orientation tag honoured") << rotated << true << QColor(Qt::white) << QSize(120, 240);
    }
    QTest::newRow("1x1") << colourPicture(data("ss_1x1.png"), {1, 1}, Qt::magenta) << true
                         << QColor(Qt::magenta) << QSize(240, 240);
    // An 8000x6000 frame made by ffmpeg's colour source tests scaling a very large picture down to
    // 320x240.
    QTest::newRow("8000x6000") << testmedia::fixture(
                                      "ss_huge.jpg",
                                      {"-f", "lavfi", "-i", "color=c=0x00ff00:s=8000x6000", "-frames:v", "1"})
                               << true << QColor(Qt::green) << QSize(320, 240);
    // Unreadable rows: each expects failure, a reason in `error`, and a black frame.
    QTest::newRow("empty file") << textFile(data("ss_empty.jpg"), {}) << false << QColor(Qt::black)
                                << QSize();
    // 550 bytes of text with a .jpg name.
    QTest::newRow("text named .jpg") << textFile(data("ss_text.jpg"), QByteArray("no picture\n").repeated(50))
                                     << false << QColor(Qt::black) << QSize();
    // A path that does not exist.
    QTest::newRow("missing") << data("ss_missing.png") << false << QColor(Qt::black) << QSize();
    {
        // The first 60 bytes of a valid PNG, cut off before its picture data ends.
        QFile png(colourPicture(data("ss_cut_src.png"), {64, 48}, Qt::red));
        png.open(QIODevice::ReadOnly);
        // The source file's open is not checked. If it failed, the read returns nothing and the
        // cut file is empty, which is still unreadable.
        QTest::newRow("truncated PNG")
            << textFile(data("ss_cut.png"), png.read(60)) << false << QColor(Qt::black) << QSize();
    }
    // A folder's path instead of a file.
    QTest::newRow("folder") << testmedia::dataDir() << false << QColor(Qt::black) << QSize();
}

// Every kind of file ends in a frame: the picture fitted, or black with a reason.
void TestSlideshow::pictureFiles()
{
    // An empty path means the fixture could not be written, so the row checks nothing and must
    // fail here.
    QFETCH(QString, file);
    QFETCH(bool, readable);
    QFETCH(QColor, centre);
    QFETCH(QSize, shownSize);
    QVERIFY(!file.isEmpty());
    QImage dest(320, 240, QImage::Format_RGB32);
    // Gray before painting. The checks can then tell black painted by paintPicture from the
    // starting fill.
    dest.fill(Qt::gray);
    QString error;
    // The return value says whether the picture was read, whatever the file is.
    QCOMPARE(SlideshowFrameSource::paintPicture(dest, file, &error), readable);
    // A reason is given exactly when the picture could not be read.
    QCOMPARE(error.isEmpty(), readable);
    // For unreadable rows the height is not above 0, so the probe stays at the centre (160, 120),
    // where black is expected.
    QVERIFY2(near(dest.pixel(160, 120 - (shownSize.height() > 0 ? shownSize.height() / 4 : 0)), centre, 40),
             qPrintable(QString::number(dest.pixel(160, 60), 16)));
    if (!readable)
        return;
    // shownSize already fits the frame, so fitting it again must give it back unchanged. This
    // confirms the row's own numbers.
    const QRect r = pictureRect(shownSize.width(), shownSize.height(), 320, 240);
    QCOMPARE(r.size(), shownSize);
    // With side bars, the pixel two columns left of the picture is black. With none, the picture
    // reaches the left edge, so pixel 1 is not black.
    if (r.left() > 0)
        QVERIFY(near(dest.pixel(r.left() - 2, 120), Qt::black, 2));
    else
        QVERIFY(!near(dest.pixel(1, 120), Qt::black, 2));
}

// A picture that cannot be read in the middle of a run: a clear line for the log, black in
// its place, and the show goes on to its end.
void TestSlideshow::unreadablePictureMidRun()
{
    // The bytes of a JPEG start marker followed by text: it looks like a JPEG but cannot be
    // decoded.
    const QString broken = textFile(data("ss_broken.jpg"), QByteArray("\xff\xd8\xff garbage"));
    SlideshowFrameSource src;
    QList<DrawCall> calls;
    recordDraws(src, &calls);
    QStringList lines;
    src.log = [&lines](const QString &l) { lines << l; };
    // P = 2, E = 1: each picture takes 3 frames, and each one-frame transition shows the picture
    // it leaves.
    src.start(settingsOf({m_red, broken, m_green}, 2, 1));
    const Run r = runSource(src);
    // 3 * (2 + 1) + 1 + 2 = 12 frames. The broken picture removes no frame from the timeline.
    QCOMPARE(r.frames, timelineFrames(3, 2, 1));
    // Exactly one log line, for the broken picture only.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("***Bild kann nicht gelesen werden")) &&
                 lines[0].contains(broken),
             qPrintable(lines[0]));
    // The broken picture's hold is black, the next picture comes as usual.
    QVERIFY(near(r.centres[1], Qt::red) && near(r.centres[4], Qt::black) && near(r.centres[7], Qt::green));
}

// ---- Window ----------------------------------------------------------------------------

void TestSlideshow::controlsAndDefaults()
{
    // Every check here is on a fresh window with an empty settings file, so what it shows are the
    // built-in defaults.
    Window win;
    TfrmPicturesTransitions2Video *w = win.w;
    QCOMPARE(w->windowTitle(), QStringLiteral("Pictures2Video"));
    // A top-most, non-modal tool window.
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!w->isModal());
    const QList<std::tuple<QAbstractButton *, QString, QString>> buttons{
        {w->btnOpen, "VideoSpeichern unter", ""},
        {w->btnStart, "Start", "Video aus Bildern erzeugen(SlideShow)"},
        {w->btnStop, "Stop", "Videoerzeugung beenden"},
        {w->btnPause, "Pause", "Videoerzeugung anhalten"},
        {w->btnResume, "Resume", "Videoerzeugung fortsetzenanhalten"},
        {w->chkPreview, "VideoAnzeige bei encoding", "Video während des Codierens anzeigen"},
        {w->btnPictures, "+AddBilder", "Bilder für Video hinzufügen"},
        {w->btnAudio, "+AddAudio", "Audio für Video hinzufügen"},
        {w->Delete, "Löschen", "Selektiertes Bild aus Liste löschen."},
        {w->btnClear, "Liste Löschen", ""},
        {w->chkPictures, "Ende wenn keine Bilder",
         "Video beenden wenn Bilder zu Ende, auch wenn das Video länger ist "},
        {w->chkRandomEffect, "ÜberblendungsEffekte anwenden", "Bildwechsel mit Überblendungs Effekt"},
        {w->ContinueEffects, "Effect in Reihenfolge fortsetzen",
         "Effecte werde ab dem gewählten Effekt in der Reihenfolge der Liste fortgesetzt"},
    };
    for (const auto &[b, caption, hint] : buttons) {
        QCOMPARE(b->text(), caption);
        QCOMPARE(b->toolTip(), hint);
    }
    QVERIFY(w->chkPreview->isChecked() && w->chkPictures->isChecked() && w->chkRandomEffect->isChecked());
    QVERIFY(!w->ContinueEffects->isChecked());
    // Item 0 is "Zufall"; items 1 to EffectCount are the effects, so the item index equals the
    // effect number.
    QCOMPARE(w->cbStyle->count(), PSEffect::EffectCount + 1);
    QCOMPARE(w->cbStyle->itemText(0), QStringLiteral("Zufall"));
    QCOMPARE(w->cbStyle->itemText(1), QStringLiteral("Expand from right"));
    // The last item is 176, the last effect.
    QCOMPARE(w->cbStyle->itemText(176), QStringLiteral("Slide out from top"));
    QCOMPARE(w->cbStyle->toolTip(), QStringLiteral("Einzeleffect für Überblendung wählen"));
    // Shown with an empty settings file, so 0 is the default the window falls back to.
    QCOMPARE(w->cbStyle->currentIndex(), 0); // the stored default
    QStringList rates, sizes;
    for (int i = 0; i < w->cboFrameRate->count(); ++i)
        rates << w->cboFrameRate->itemText(i);
    for (int i = 0; i < w->cboFrameSize->count(); ++i)
        sizes << w->cboFrameSize->itemText(i);
    // The lists offer these values in this order. The settings store the chosen index, so
    // reordering them changes what stored settings mean.
    QCOMPARE(rates, (QStringList{"30", "25", "15", "10", "05", "2", "1"}));
    QCOMPARE(sizes, (QStringList{"320x240", "640x480", "800x600", "1280x720", "1280x960", "1440x1080",
                                 "1920x1080", "2560x1440", "2560x1920"}));
    // Default rate 10 fps and size 1280x720 (size item 3).
    QCOMPARE(w->cboFrameRate->currentText(), QStringLiteral("10"));
    QCOMPARE(w->cboFrameSize->currentText(), QStringLiteral("1280x720"));
    QVERIFY(w->cboFrameRate->isEditable() && w->cboFrameSize->isEditable());
    QCOMPARE(w->cboFrameRate->toolTip(), QStringLiteral("Anzahl der Frames pro Sekunde"));
    QCOMPARE(w->cboFrameSize->toolTip(), QStringLiteral("VideoBildGröße"));
    // Picture time 5 s and transition 1 s; pictures are held 1 to 100 s in half-second steps.
    QCOMPARE(w->edtPictureDelay->value(), 5.0);
    QCOMPARE(w->edtTransitionDelay->value(), 1.0);
    QCOMPARE(w->edtPictureDelay->minimum(), 1.0);
    QCOMPARE(w->edtPictureDelay->maximum(), 100.0);
    QCOMPARE(w->edtPictureDelay->singleStep(), 0.5);
    QCOMPARE(w->edtTransitionDelay->maximum(), 100.0);
    QCOMPARE(w->AudioCodec_RadioGroup->title(), QStringLiteral(" Audiocodec "));
    // Item 0, aac, is the default; item 1 is mp3.
    QCOMPARE(w->AudioCodec_RadioGroup->items(), (QStringList{"aac", "mp3"}));
    QCOMPARE(w->AudioCodec_RadioGroup->itemIndex(), 0);
    QCOMPARE(w->AudioCodec_RadioGroup->toolTip(), QStringLiteral("Audiocodec für Ausgabevideo"));
    QCOMPARE(w->txtAudio->text(), QStringLiteral("-"));
    QCOMPARE(w->txtOutput->text(), QStringLiteral("-"));
    QCOMPARE(w->lblStatus->text(), QStringLiteral("Status"));
    QVERIFY(w->moLog->isReadOnly());
    // Three instruction lines fill the list until pictures are added. pictureFiles() must not
    // count them.
    QCOMPARE(w->lstPictures->count(), 3);
    QCOMPARE(w->lstPictures->item(0)->text(), QStringLiteral("1. Add Bilder"));
    QCOMPARE(w->lstPictures->item(2)->text(),
             QStringLiteral("3. Start (mit Anzeige = VideoAnzeige bei encoding aktivieren) "));
    // Instruction lines are not picture files.
    QVERIFY(w->pictureFiles().isEmpty());
    // Dialogs and their filters; the picture filter matches any case of a name.
    QCOMPARE(w->OpenDialog1->nameFilters(), QStringList{"Picture Files (*.BMP *.JPEG *.JPG *.PNG)"});
    // Several pictures at once, but only one existing sound file.
    QCOMPARE(w->OpenDialog1->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(w->OpenDialog2->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(w->OpenDialog2->nameFilters().size(), 1);
    QVERIFY(w->OpenDialog2->nameFilters()[0].startsWith(QStringLiteral("Audio Files (*.AAC *.AC3 *.APE")));
    QVERIFY(w->OpenDialog2->nameFilters()[0].endsWith(QStringLiteral("*.WAV *.WMA)")));
    QCOMPARE(w->SaveDialog1->nameFilters(), (QStringList{"AVI (*.avi)", "MPG4 (*.mp4)"}));
    QCOMPARE(w->SaveDialog1->defaultSuffix(), QStringLiteral("avi"));
    QCOMPARE(w->SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    // The save dialog asks before overwriting an existing file.
    QVERIFY(!w->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    // Empty state.
    QVERIFY(w->btnPictures->isEnabled() && w->btnAudio->isEnabled() && w->btnClear->isEnabled() &&
            w->Delete->isEnabled());
    // With no pictures and no output file, only the list buttons are usable.
    QVERIFY(!w->btnOpen->isEnabled() && !w->btnStart->isEnabled() && !w->btnStop->isEnabled() &&
            !w->btnPause->isEnabled() && !w->btnResume->isEnabled());
    // Start with no picture does nothing.
    w->btnStartClick();
    // Calling the start handler directly, past the disabled button, still starts nothing and
    // queues no encoder task.
    QVERIFY(!w->running());
    QCOMPARE(w->encoder().TasksCount(), 0);
    // Upper- and lower-case names both show in the picture dialog.
    QTemporaryDir folder;
    // One name in lower case, one in upper case, and a text file that the filter must hide.
    QVERIFY(colourPicture(folder.filePath("a.jpg"), {8, 8}, Qt::red).size() > 0);
    QVERIFY(colourPicture(folder.filePath("B.PNG"), {8, 8}, Qt::red).size() > 0);
    QVERIFY(textFile(folder.filePath("c.txt"), "x").size() > 0);
    QStringList listed;
    QFileDialog *d = w->OpenDialog1;
    // Captured by reference: `listed` and `folder` live until after btnPicturesClick returns,
    // which is when the dialog closes.
    answerDialog(d, [&] {
        d->setDirectory(folder.path());
        // QFileSystemModel fills its rows in the background. The wait gives it time to list the
        // folder.
        QTest::qWait(300);
        // Only visible views whose model is a file system model are read, which skips the dialog's
        // other item views.
        for (auto *view : d->findChildren<QAbstractItemView *>())
            if (view->model() && view->model()->inherits("QFileSystemModel") && view->isVisible())
                for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                    listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
        // Rejecting means no file is chosen; the list is only read.
        d->reject();
    });
    w->btnPicturesClick();
    // More than one view can show the same rows, so each name is kept once.
    listed.removeDuplicates();
    // Sorted by code point, upper case first, so "B.PNG" comes before "a.jpg".
    listed.sort();
    QCOMPARE(listed, (QStringList{"B.PNG", "a.jpg"}));
}

void TestSlideshow::listStatesAndDrop()
{
    // A fresh window, so the list starts with its instruction lines.
    Window win;
    TfrmPicturesTransitions2Video *w = win.w;
    // The dialog: its files replace the instruction lines.
    QFileDialog *d = w->OpenDialog1;
    // Two files are typed as quoted names in the name field.
    chooseFiles(d, {m_red, m_green});
    w->btnPicturesClick();
    QCOMPARE(w->pictureFiles(), (QStringList{m_red, m_green}));
    QCOMPARE(w->lstPictures->count(), 2);
    // Pictures are there but no output file yet: Save-as is usable, Start is not.
    QVERIFY(w->btnOpen->isEnabled());
    QVERIFY(!w->btnStart->isEnabled());
    // Files dropped from the file manager: pictures appended, the rest named in the log.
    auto *mime = new QMimeData;
    // A text file to drop together with a picture and a remote link.
    const QString notPicture = textFile(data("ss_notes.txt"), "notes");
    // Only local picture files may be taken over. The text file must be named in the log; the web
    // link is only required not to appear in the list.
    mime->setUrls(
        {QUrl::fromLocalFile(m_blue), QUrl::fromLocalFile(notPicture), QUrl("https://example.org/x.jpg")});
    // Drag events go to the list's viewport, where the view handles them.
    QWidget *viewport = w->lstPictures->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    // The same mime data goes into both events. They do not own it, so it is deleted by hand at
    // the end.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // The dropped picture is appended after the two chosen ones.
    QCOMPARE(w->pictureFiles(), (QStringList{m_red, m_green, m_blue}));
    QVERIFY2(win.log().contains(QStringLiteral("nicht übernommen: ") + notPicture), qPrintable(win.log()));
    // Delete the selected line; the last one gone, nothing can be started.
    w->lstPictures->setCurrentRow(1);
    // Row 1 is green, so red and blue remain in their order.
    w->DeleteClick();
    QCOMPARE(w->pictureFiles(), (QStringList{m_red, m_blue}));
    // "Liste Löschen" empties the list and forgets the sound; adding again works as at first.
    w->txtAudio->setText(m_sound);
    // The sound is forgotten with the list, and the output button turns off again because there
    // are no pictures.
    w->btnClearClick();
    QCOMPARE(w->lstPictures->count(), 0);
    QCOMPARE(w->txtAudio->text(), QStringLiteral("-"));
    QVERIFY(!w->btnOpen->isEnabled());
    chooseFiles(d, {m_blue});
    w->btnPicturesClick();
    QCOMPARE(w->pictureFiles(), QStringList{m_blue});
    QVERIFY(w->btnOpen->isEnabled());
    // The output file through the save dialog: Ready.
    win.chooseOutput(data("ss_states.mp4"));
    // The chosen path appears in the output field as given.
    QCOMPARE(w->txtOutput->text(), data("ss_states.mp4"));
    QVERIFY(w->btnStart->isEnabled());
    // Deleted only now, after the events that used it.
    delete mime;
}

void TestSlideshow::transitionAtMostHalfPictureTime()
{
    // The limit is kept by the spin boxes themselves, without starting anything.
    Window win;
    TfrmPicturesTransitions2Video *w = win.w;
    w->edtPictureDelay->setValue(5);
    // 3 s is more than half of 5 s, so it is cut to 2.5.
    w->edtTransitionDelay->setValue(3);
    QCOMPARE(w->edtTransitionDelay->value(), 2.5);
    // 2 s is within half of 5 s and is kept as set.
    w->edtTransitionDelay->setValue(2);
    QCOMPARE(w->edtTransitionDelay->value(), 2.0);
    // Lowering the picture time cuts a transition already set: half of 1.5 s is 0.75, so the 2 s
    // becomes 0.75.
    w->edtPictureDelay->setValue(1.5);
    QCOMPARE(w->edtTransitionDelay->value(), 0.75);
}

void TestSlideshow::settingsReadAndWritten()
{
    // This folder outlives both windows, so the second window reads what the first wrote.
    QTemporaryDir dir;
    {
        // Every setting is changed from its default, so reading back proves each one was stored.
        Window win(dir.path());
        TfrmPicturesTransitions2Video *w = win.w;
        w->move(120, 80);
        // Only the height is changed and checked; the width is left as it is.
        w->resize(w->width(), 610);
        w->chkPreview->setChecked(false);
        w->chkPictures->setChecked(false);
        w->edtPictureDelay->setValue(7.5);
        w->edtTransitionDelay->setValue(1.5);
        w->chkRandomEffect->setChecked(false);
        w->cbStyle->setCurrentIndex(116);
        // Size item 6 is "1920x1080" and rate item 1 is "25" in the lists checked in
        // controlsAndDefaults.
        w->cboFrameSize->setCurrentIndex(6);
        w->cboFrameRate->setCurrentIndex(1);
        w->ContinueEffects->setChecked(true);
        w->AudioCodec_RadioGroup->setItemIndex(1);
        QFileDialog *d = w->OpenDialog1;
        chooseFiles(d, {m_red});
        w->btnPicturesClick();
        win.chooseOutput(dir.filePath("show.mp4"));
        w->close();
        // The window deletes itself on close; QTRY_VERIFY keeps processing events until the
        // QPointer is null.
        QTRY_VERIFY(!win.w); // deleted on close
    }
    // The file is read as plain text, so key names and the value format are checked exactly.
    QFile ini(dir.filePath("Vidmaro.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    // Lists are stored by index (TransEffect=116, OutFormat=6, FrameRate=1). OpenDir2 stays empty
    // because no sound was chosen through its dialog.
    QVERIFY2(text.contains("[PicFrm]") && text.contains("Preview=0") && text.contains("finNoPic=0") &&
                 text.contains("RandomEffect=0") && text.contains("TransEffect=116") &&
                 text.contains("OutFormat=6") && text.contains("FrameRate=1") &&
                 text.contains("SaveFname=" + dir.filePath("show.mp4")) &&
                 text.contains("SaveDir=" + dir.path()) &&
                 text.contains("OpenDir1=" + QFileInfo(m_red).absolutePath()) && text.contains("OpenDir2=\n"),
             qPrintable(text));
    // A second window on the same folder reads the stored settings back.
    Window again(dir.path());
    TfrmPicturesTransitions2Video *w = again.w;
    QVERIFY(!w->chkPreview->isChecked() && !w->chkPictures->isChecked() && !w->chkRandomEffect->isChecked());
    QCOMPARE(w->edtPictureDelay->value(), 7.5);
    QCOMPARE(w->edtTransitionDelay->value(), 1.5);
    QCOMPARE(w->cbStyle->currentIndex(), 116);
    // Index 6 read back gives the size text again.
    QCOMPARE(w->cboFrameSize->currentText(), QStringLiteral("1920x1080"));
    QCOMPARE(w->cboFrameRate->currentText(), QStringLiteral("25"));
    // The stored height is restored.
    QCOMPARE(w->height(), 610);
    QCOMPARE(w->outputFile(), dir.filePath("show.mp4"));
    // Not stored: ContinueEffects and the audio codec.
    QVERIFY(!w->ContinueEffects->isChecked());
    QCOMPARE(w->AudioCodec_RadioGroup->itemIndex(), 0);
    // Closed before the settings file is rewritten below, so the third window reads only the
    // broken text.
    w->close();

    // A PicTime that is no number ends the reading there.
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Preview comes before the bad PicTime, so it is read. Everything after it, including
    // PicTranTime, RandomEffect and OutFormat, keeps its default.
    ini.write("[PicFrm]\nPreview=0\nPicTime=fünf\nPicTranTime=2\nRandomEffect=0\nOutFormat=0\n");
    ini.close();
    // A third window reads the broken file.
    Window broken(dir.path());
    QVERIFY(!broken.w->chkPreview->isChecked());
    // The unreadable PicTime leaves its default of 5 s.
    QCOMPARE(broken.w->edtPictureDelay->value(), 5.0);
    // PicTranTime=2 follows the bad line, so it is not read: the default of 1 s stays.
    QCOMPARE(broken.w->edtTransitionDelay->value(), 1.0);
    QVERIFY(broken.w->chkRandomEffect->isChecked());
    // OutFormat=0 is not read either, so the default item 3, "1280x720", stays.
    QCOMPARE(broken.w->cboFrameSize->currentIndex(), 3);
}

// Rows of the kinds frameSettingsProblems refuses, now typed into the window.
void TestSlideshow::badFrameSettingsRefused_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("size");
    QTest::newRow("size abc") << "10"
                              << "abc";
    QTest::newRow("size 1280x") << "10"
                                << "1280x";
    QTest::newRow("rate 0") << "0"
                            << "320x240";
    QTest::newRow("rate text") << "zehn"
                               << "320x240";
}

// Clear words, nothing started, nothing written; the window stays ready for another try.
void TestSlideshow::badFrameSettingsRefused()
{
    QFETCH(QString, rate);
    QFETCH(QString, size);
    Window win;
    TfrmPicturesTransitions2Video *w = win.w;
    // Pictures are added directly, without a dialog, so only the frame settings can make the start
    // fail.
    w->addPictures({m_red});
    const QString out = win.dir.filePath("bad.mp4");
    win.chooseOutput(out);
    // Set as typed text, not list items, so values the list does not offer get through.
    w->cboFrameRate->setEditText(rate);
    w->cboFrameSize->setEditText(size);
    w->btnStartClick();
    QVERIFY(!w->running());
    // Exactly one warning, shown once, with nothing asked of the user.
    QCOMPARE(win.prompt.shown.size(), 1);
    QCOMPARE(win.prompt.shown[0].kind, ScriptedPrompt::Warning);
    // The same words go to the log, marked with "***".
    QVERIFY(win.log().contains(QStringLiteral("***") + win.prompt.shown[0].text));
    // Refused before anything runs, so no output file is created.
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(w->btnStart->isEnabled() && w->btnPictures->isEnabled());
}

// A sound file that is none: the engine's words in the log, nothing started.
void TestSlideshow::audioThatIsNoAudio()
{
    // Every setting is valid except the sound file.
    Window win;
    TfrmPicturesTransitions2Video *w = win.w;
    w->addPictures({m_red});
    const QString out = win.dir.filePath("noaudio.mp4");
    win.chooseOutput(out);
    // A usable size, so the sound is the only thing wrong.
    w->cboFrameSize->setEditText("320x240");
    // 1100 bytes of text with an .mp3 name, set in the sound field as a path.
    w->txtAudio->setText(textFile(data("ss_song.mp3"), QByteArray("not a song\n").repeated(100)));
    w->btnStartClick();
    QVERIFY(!w->running());
    // The log carries the engine's open error for the sound.
    QVERIFY2(win.log().contains(QStringLiteral("***File open error: ")), qPrintable(win.log()));
    QVERIFY(!QFileInfo::exists(out));
    // No encoder task is left queued after the failure.
    QCOMPARE(w->encoder().TasksCount(), 0);
    QVERIFY(w->btnStart->isEnabled());
}

// A folder the user cannot write into: said before anything runs. As root every folder is
// writable, so the case runs again as nobody.
void TestSlideshow::outputFolderNotWritable()
{
    // Set only in the child process that this test starts for itself. It carries the picture and
    // the locked folder as "picture|folder".
    const QString handed = qEnvironmentVariable("VIDMARO_SLIDESHOW_LOCKED");
    QString picture = m_red, folder;
    // Child process: use the paths handed down from the parent.
    if (!handed.isEmpty()) {
        const QStringList parts = handed.split(u'|');
        picture = parts.value(0);
        folder = parts.value(1);
    } else if (::geteuid() == 0) {
        // Without setpriv there is no way to drop to another user, so the test is skipped.
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv is needed to test as an unprivileged user");
        // The child must read everything it uses, so it all lives in a fresh temporary folder.
        QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/vidmaro-slideshow-XXXXXX"));
        QVERIFY(shared.isValid());
        // Owner rwx and others r-x, no group bits: nobody can enter and read but not write.
        const auto open =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        // The shared folder must be enterable by nobody.
        QVERIFY(QFile::setPermissions(shared.path(), open));
        const QString pic = shared.filePath("red.png");
        const QString self = shared.filePath("tst_slideshow");
        // The test program copies itself, so the child can run it from a folder it may read.
        QVERIFY(QFile::copy(m_red, pic) && QFile::copy(QCoreApplication::applicationFilePath(), self));
        // The picture is readable by others.
        QVERIFY(QFile::setPermissions(pic, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(self, open));
        // "locked" is the output folder nobody must not be able to write into; "data" is where the
        // child writes its own test data.
        QVERIFY(QDir().mkpath(shared.filePath("locked")));
        QVERIFY(QDir().mkpath(shared.filePath("data")));
        // Only the data folder gets write access for others.
        QVERIFY(QFile::setPermissions(shared.filePath("data"), open | QFile::WriteOther));
        QVERIFY(QFile::setPermissions(shared.filePath("locked"), open)); // nobody may enter, not write
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tells the child which picture and locked folder to use, separated by '|'.
        env.insert(QStringLiteral("VIDMARO_SLIDESHOW_LOCKED"), pic + u'|' + shared.filePath("locked"));
        // HOME points to the temporary folder, so anything the child writes under its home is in a
        // place it may write.
        env.insert(QStringLiteral("HOME"), QDir::tempPath());
        // The child's test data goes to the writable data folder.
        env.insert(QStringLiteral("VIDMARO_TEST_DATA"), shared.filePath("data"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(shared.path());
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs only this test function in the copied program, as nobody with no groups, so the
        // locked folder is not writable for it.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), self, QStringLiteral("outputFolderNotWritable")});
        // Two minutes at most. A child that hangs makes this fail rather than wait forever.
        QVERIFY(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
        // A zero exit could also mean the function was skipped, so the PASS line for this very
        // function must be in the output.
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestSlideshow::outputFolderNotWritable()")),
                 qPrintable(out));
        // The parent's check ends here; the child did the real test.
        return;
    } else {
        // Not root: a folder the owner can read and enter but not write.
        QTemporaryDir keep;
        // The temporary folder is kept after the test.
        keep.setAutoRemove(false);
        folder = keep.filePath("locked");
        QVERIFY(QDir().mkpath(folder));
        // Owner read and execute only: nothing can be created inside.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    // The window's settings go to a separate writable folder, so only the output folder is locked.
    QTemporaryDir programFolder(QDir::tempPath() + QStringLiteral("/vidmaro-slideshow-prog-XXXXXX"));
    // In the child, this folder is created by nobody under the temporary folder.
    Window win(programFolder.path());
    TfrmPicturesTransitions2Video *w = win.w;
    w->addPictures({picture});
    // The output is inside the locked folder; its name alone is valid.
    const QString out = folder + QStringLiteral("/show.mp4");
    win.chooseOutput(out);
    w->cboFrameSize->setEditText("320x240");
    w->btnStartClick();
    QVERIFY(!w->running());
    // One message only, shown before anything runs.
    QCOMPARE(win.prompt.shown.size(), 1);
    // The message names the folder („…“) and says it cannot be written.
    QVERIFY2(win.prompt.shown[0].text.startsWith(QStringLiteral("In „")) &&
                 win.prompt.shown[0].text.contains(QStringLiteral("kann nicht geschrieben werden")),
             qPrintable(win.prompt.shown[0].text));
    QVERIFY(!QFileInfo::exists(out));
}

// The dialog asks before a file is written over; a second run of the same name asks again.
void TestSlideshow::rerunAsksBeforeOverwriting()
{
    // A short show without preview, so the run needs no real-time pacing.
    Window win;
    TfrmPicturesTransitions2Video *w = win.w;
    w->addPictures({m_red});
    w->cboFrameSize->setEditText("320x240");
    w->cboFrameRate->setEditText("10");
    // A 1 s picture and a 0 s transition (one frame each) keep the run small.
    w->edtPictureDelay->setValue(1);
    w->edtTransitionDelay->setValue(0);
    // Preview off leaves out the real-time reading, so the run ends as fast as the encoder can go.
    w->chkPreview->setChecked(false);
    const QString out = win.dir.filePath("again.avi");
    win.chooseOutput(out);
    w->btnStartClick();
    QVERIFY(w->running());
    QVERIFY(win.waitForEnd());
    QVERIFY(QFileInfo(out).size() > 0);
    // Cutting the file to 10 bytes marks it: a size of exactly 10 later means it was not written
    // over.
    QFile::resize(out, 10); // a mark: written over or not
    // The scripted prompt answers the next question with no.
    win.prompt.answers = {false};
    // The second start on the same name must ask first, even though the save dialog already
    // confirmed the name once.
    w->btnStartClick();
    QVERIFY(!w->running());
    QCOMPARE(win.prompt.shown.size(), 1);
    QCOMPARE(win.prompt.shown[0].kind, ScriptedPrompt::Question);
    QVERIFY(win.prompt.shown[0].text.contains(out));
    // Still 10 bytes: answering no leaves the file untouched.
    QCOMPARE(QFileInfo(out).size(), 10);
    // Answering yes starts the run and writes the file again.
    win.prompt.answers = {true};
    w->btnStartClick();
    QVERIFY(w->running());
    QVERIFY(win.waitForEnd());
    QVERIFY(QFileInfo(out).size() > 10);
}

// The main window's "Bilder_als_Video" opens a new window each time; a closed one is gone.
void TestSlideshow::menuOpensNewWindowEachTime()
{
    // The program folder for a complete start-up of the application, settings included.
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    vidmaro::StartupOptions options;
    // The folder ends in '/', as the Window helper builds it too.
    options.programFolder = dir.path() + QLatin1Char('/');
    options.settingsBaseName = QStringLiteral("Vidmaro");
    // The main window is made but not shown.
    options.showMainWindow = false;
    vidmaro::Startup startup(prompt, options);
    TfrmConverter *main = startup.mainWindow();
    QVERIFY(main->Bilder_als_Video1->isEnabled());
    // Slideshow windows are found as children of the main window.
    auto windows = [main] { return main->findChildren<TfrmPicturesTransitions2Video *>(); };
    QCOMPARE(windows().size(), 0);
    // Each trigger of the menu action makes a new window and shows it.
    main->Bilder_als_Video1->trigger();
    QCOMPARE(windows().size(), 1);
    // A QPointer, so the check below can see the window being deleted.
    QPointer<TfrmPicturesTransitions2Video> first = windows().first();
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    // A second trigger while the first window is open makes another window, not the same one
    // again.
    main->Bilder_als_Video1->trigger();
    QCOMPARE(windows().size(), 2);
    // Closing deletes the window; QTRY_VERIFY waits for the deferred deletion.
    first->close();
    QTRY_VERIFY(!first);
    QCOMPARE(windows().size(), 1);
    // The settings file exists in the given program folder after start-up and closing.
    QVERIFY(QFile(dir.filePath("Vidmaro.ini")).exists());
}

// ---- Whole shows -----------------------------------------------------------------------

void TestSlideshow::endToEnd_data()
{
    // Output container (mp4 or avi), mp3 or aac sound, the "Ende wenn keine Bilder" box, and the
    // preview box.
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<bool>("endWithPictures");
    QTest::addColumn<bool>("preview");
    // The sound (20 s) is longer than the pictures: ticked, the video ends with them.
    QTest::newRow("mp4, aac, ends with the pictures") << "mp4" << false << true << false;
    // Preview on makes the run take the real pace, checked at the end.
    QTest::newRow("avi, mp3, ends with the pictures, preview") << "avi" << true << true << true;
    // Unticked, the sound goes on: a shorter sound keeps every frame of the timeline.
    QTest::newRow("mp4, sound to its end") << "mp4" << false << false << false;
}

// Three pictures and a sound file through the real window; ffprobe checks the result.
void TestSlideshow::endToEnd()
{
    // Each row runs the whole chain: window, frame source, encoder and output file.
    QFETCH(QString, container);
    QFETCH(bool, mp3);
    QFETCH(bool, endWithPictures);
    QFETCH(bool, preview);
    // A 2 s sound, shorter than the 5.2 s of pictures, for the row where the sound plays to its
    // end.
    const QString shortSound =
        testmedia::fixture(QStringLiteral("ss_sound2.m4a"), {"-f", "lavfi", "-i", "sine=d=2"});
    QVERIFY(!shortSound.isEmpty());
    Window win;
    TfrmPicturesTransitions2Video *w = win.w;
    // Shown, so the preview can be visible during the run.
    w->show();
    w->addPictures({m_red, m_green, m_blue});
    // With the box ticked the 20 s sound is used, so the pictures must end the video; unticked the
    // 2 s sound is used.
    w->txtAudio->setText(endWithPictures ? m_sound : shortSound);
    w->cboFrameSize->setCurrentText("320x240");
    w->cboFrameRate->setCurrentText("10");
    w->edtPictureDelay->setValue(1);
    w->edtTransitionDelay->setValue(0.5);
    // Ticked, the source asks the encoder to stop after the last transition.
    w->chkPictures->setChecked(endWithPictures);
    w->chkPreview->setChecked(preview);
    // Random off with item 119: every transition uses that one effect.
    w->chkRandomEffect->setChecked(false);
    w->cbStyle->setCurrentIndex(119); // "Fade"
    w->AudioCodec_RadioGroup->setItemIndex(mp3 ? 1 : 0);
    // The suffix chooses the container.
    const QString out = win.dir.filePath("show." + container);
    win.chooseOutput(out);
    QElapsedTimer t;
    t.start();
    // Timed from the start, for the real-pace check with preview.
    w->btnStartClick();
    QVERIFY2(w->running(), qPrintable(win.log()));
    // While running, Start is off and Stop and Pause are on.
    QVERIFY(!w->btnStart->isEnabled() && w->btnStop->isEnabled() && w->btnPause->isEnabled());
    QVERIFY(!w->btnPictures->isEnabled() && !w->edtPictureDelay->isEnabled() &&
            !w->chkRandomEffect->isEnabled());
    // The preview is shown only when its box was ticked.
    QCOMPARE(w->Preview->isVisible(), preview);
    // Waits for the run to end within the default two minutes.
    QVERIFY(win.waitForEnd());
    const qint64 ms = t.elapsed();
    QVERIFY2(win.prompt.shown.isEmpty(), qPrintable(win.prompt.texts().join('\n')));
    const QString log = win.log();
    // Log lines of the frame input, the conversion start, the input close, and the finished video
    // must all appear.
    for (const char *line :
         {"FrameInput read header", "***Can do convert.", "FrameInput read close", "***Video fertig: "})
        QVERIFY2(log.contains(QLatin1String(line)), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("frameinput")));
    // The status line shows the last progress text at the end.
    QVERIFY(w->lblStatus->text().startsWith(QStringLiteral("Frame number: ")));
    QVERIFY(w->btnStart->isEnabled() && w->btnOpen->isEnabled() && !w->btnStop->isEnabled() &&
            !w->btnPause->isEnabled());

    // P = round(9.7) = 10, E = 5: 3 * 15 + 5 + 2 = 52 frames. With the sound longer, the
    // source asks for the stop on the first black frame after the last transition, so the
    // second one is not asked for any more.
    const int timeline = timelineFrames(3, pictureRepeats(10, 1), effectRepeats(10, 0.5));
    // 3 * (10 + 5) + 5 + 2 = 52.
    QCOMPARE(timeline, 52);
    // Ticked, the stop comes with the first closing black frame, so the second (frame 51) is never
    // encoded.
    const int frames = endWithPictures ? timeline - 1 : timeline;
    // Counts the packets of the video stream in the written file.
    QCOMPARE(mediatest::videoPackets(out), frames);
    const mediatest::MediaFacts facts = mediatest::probeMedia(out);
    const mediatest::StreamFacts picture = facts.firstOf(QStringLiteral("video"));
    const mediatest::StreamFacts audio = facts.firstOf(QStringLiteral("audio"));
    QCOMPARE(QStringLiteral("%1,%2,%3,%4,%5")
                 .arg(picture.codec)
                 .arg(picture.width)
                 .arg(picture.height)
                 .arg(picture.pixelFormat, picture.frameRate.text()),
             QStringLiteral("h264,320,240,yuv420p,10/1"));
    QCOMPARE(audio.codec, mp3 ? QStringLiteral("mp3") : QStringLiteral("aac"));
    const double video = picture.duration.value_or(0);
    const double sound = audio.duration.value_or(0);
    // 10 fps, so the video lasts frames / 10 s: 5.1 s ticked, 5.2 s unticked.
    QVERIFY2(qAbs(video - frames / 10.0) < 0.02, qPrintable(QString::number(video)));
    // With the pictures, the sound stops with them (within what the encoder holds back and its
    // padding); without, the 2 s sound plays to its end under the 5.2 s of pictures.
    const double soundEnd = endWithPictures ? frames / 10.0 : 2.0;
    // 0.25 s allows for the audio encoder's delay and padding.
    QVERIFY2(qAbs(sound - soundEnd) < 0.25, qPrintable(QString::number(sound)));
    // The pictures upright and in order: red held at 0.5 + 0.2 s, green at 2.2 s, blue at 3.7 s.
    const QImage red = frameAt(out, 0.8), green = frameAt(out, 2.3), blue = frameAt(out, 3.8);
    // A null image means ffmpeg could not grab the frame.
    QVERIFY(!red.isNull() && !green.isNull() && !blue.isNull());
    QVERIFY(near(red.pixel(160, 120), Qt::red, 40));
    QVERIFY(near(green.pixel(160, 120), Qt::green, 40));
    QVERIFY(near(blue.pixel(160, 120), Qt::blue, 40));
    // The green picture is 48x64: upright, with black bars left and right.
    QVERIFY(near(green.pixel(20, 120), Qt::black, 20));
    // Frames 0 to 4 are the transition into red, red is held 5 to 14 (0.5 to 1.4 s), green 20 to
    // 29 (2.0 to 2.9 s) and blue 35 to 44 (3.5 to 4.4 s). Each grab time falls inside one hold.
    // The 48x64 green picture fills 180x240 with 70-pixel bars at each side, so x = 20 lies in a
    // bar.
    if (preview) {
        // Shown at the real pace: 52 frames at 10 fps take at least about 5 s.
        QVERIFY2(ms > 4500, qPrintable(QString::number(ms)));
        // One frame of slack in the count of frames the preview presented.
        QVERIFY(w->Preview->surface()->framesPresented() >= frames - 1);
    }
}

// Pause, resume and stop during a run; closing the window during a run.
void TestSlideshow::stopPauseAndCloseMidRun()
{
    {
        // Default times (5 s per picture, 1 s transitions) with two pictures at 10 fps: 2 * (48 +
        // 10) + 10 + 2 = 128 frames, about 12.8 s at real pace. That leaves ample time to pause
        // and stop.
        Window win;
        TfrmPicturesTransitions2Video *w = win.w;
        w->addPictures({m_red, m_green});
        w->cboFrameSize->setEditText("320x240");
        w->cboFrameRate->setEditText("10");
        // Preview on keeps the run at real pace.
        w->chkPreview->setChecked(true); // real pace: the run lasts long enough to be stopped
        const QString out = win.dir.filePath("stopped.mp4");
        win.chooseOutput(out);
        w->btnStartClick();
        QVERIFY(w->running());
        // About 0.6 s of running before the pause.
        QTest::qWait(600);
        w->btnPauseClick();
        QVERIFY(!w->btnPause->isEnabled() && w->btnResume->isEnabled());
        QTest::qWait(300);
        // The status is read after the pause has settled; it must not change during the next 0.7
        // s.
        const QString during = w->lblStatus->text();
        QTest::qWait(700);
        QCOMPARE(w->lblStatus->text(), during); // nothing moves while paused
        w->btnResumeClick();
        QVERIFY(w->btnPause->isEnabled() && !w->btnResume->isEnabled());
        // About 0.5 s more of running before Stop.
        QTest::qWait(500);
        QElapsedTimer t;
        t.start();
        // Stop must return quickly and not wait for the whole show to be encoded.
        w->btnStopClick();
        // Five seconds is the limit for the stop to return.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        // The end of the run after Stop comes within 10 s.
        QVERIFY(win.waitForEnd(10000));
        QVERIFY(win.prompt.shown.isEmpty());
        // The part made so far is kept under a name that says so, and the log names it.
        const QString part = win.dir.filePath("stopped_abgebrochen.mp4");
        // The log names the kept part: the output's base name with "_abgebrochen" added before the
        // suffix.
        QVERIFY(win.log().contains(QStringLiteral("***Videoerzeugung abgebrochen, der Teil bis dahin ist in: ") + part));
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(w->btnStart->isEnabled() && !w->btnStop->isEnabled());
        // It is a whole file.
        const int frames = mediatest::videoPackets(part);
        // About 1.1 s of running at 10 fps plus the stop's delay gives a handful of frames. The
        // range 5 to 60 sits well below the full 128.
        QVERIFY2(frames >= 5 && frames < 60, qPrintable(QString::number(frames)));
    }
    {
        Window win;
        TfrmPicturesTransitions2Video *w = win.w;
        w->addPictures({m_red, m_green});
        w->cboFrameSize->setEditText("320x240");
        w->chkPreview->setChecked(true);
        win.chooseOutput(win.dir.filePath("closed.mp4"));
        w->btnStartClick();
        QVERIFY(w->running());
        QTest::qWait(500);
        QElapsedTimer t;
        t.start();
        // Closing during a run must stop it, not block until the show is finished.
        w->close();
        // Closing returns within 5 s even with a run in progress.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QTRY_VERIFY(!win.w);
        // Events are processed once more after deletion, so a late signal from the encoder would
        // reach the deleted window now and fail the test.
        QTest::qWait(200); // no late event reaches the deleted window
        // Closing stops the run: the part made so far is kept under its stopped name.
        QVERIFY(QFileInfo(win.dir.filePath("closed_abgebrochen.mp4")).size() > 0);
        // The stopped run leaves only the renamed part, never the full name.
        QVERIFY(!QFileInfo::exists(win.dir.filePath("closed.mp4")));
    }
}

// Creates the application the widgets need and runs every private slot in declaration order, each
// data-driven one once per row.
QTEST_MAIN(TestSlideshow)
#include "tst_slideshow.moc"
