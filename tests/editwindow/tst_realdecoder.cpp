// The edit window over the real decoder and generated videos: frame-exact positions after
// steps, jumps and key-frame steps, storing ranges, the ticks of a TV recording's tracks, and
// (when VIDMARO_SCREENSHOT_DIR is set, e.g. under xvfb-run) screenshots of the window on a 1080p
// video and of the tracks' ticks.

#include "MediaProbe.h"
#include "PortraitMedia.h"
#include "ScriptedPrompt.h"
#include "StreamMedia.h"
#include "TestMedia.h"
#include "common/ProgramValues.h"
#include "controls/LayeredPictureView.h"
#include "controls/RangeSlider.h"
#include "controls/ThumbnailStrip.h"
#include "editwindow/TfrmOption.h"
#include "editwindow/TrackChoice.h"
#include "engine/TFFDecoder.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QtTest>

#include <sys/mman.h>
#include <unistd.h>

using namespace vidmaro;

namespace {
struct Env {
    ProgramValues values;
    ScriptedPrompt prompt;
    AppContext ctx{values, prompt, {}};
    TFFDecoder decoder;
    std::unique_ptr<TfrmOption> w;
    Env()
    {
        values.programFolder = testmedia::dataDir() + QLatin1Char('/');
        values.settingsFile = values.programFolder + QStringLiteral("real.ini");
        values.RangeBarColor = QColor(0xE0, 0xE0, 0xE0);
        w = std::make_unique<TfrmOption>(ctx);
        w->resize(1064, 700);
    }
    bool open(const QString &path)
    {
        if (!decoder.LoadFile(path))
            return false;
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return false;
        QCoreApplication::processEvents();
        w->FormResize();
        w->SetDecoder(&decoder);
        w->New = true;
        w->FormShow();
        w->FormActivate();
        w->FormResize();
        return true;
    }
    int64_t pts() const { return decoder.FrameInfo().PTS; }
    int left() const { return w->RangeSlider2->LeftPosition(); }
};

// 4 s at 25 fps, a key frame every 10 frames, B-frames on.
QString smallVideo()
{
    return testmedia::fixture(QStringLiteral("edit_small.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-c:v",
                               "libx264", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0", "-pix_fmt",
                               "yuv420p"});
}
// Memory for a picture that ends right before a page nobody may touch: a write past the
// picture's last byte stops the test at once instead of spoiling the heap unseen.
class GuardedPicture {
public:
    GuardedPicture(int width, int height)
    {
        const size_t bytes = size_t(width) * 4 * size_t(height);
        FPage = size_t(sysconf(_SC_PAGESIZE));
        FTotal = (bytes + FPage - 1) / FPage * FPage + FPage;
        FBase = static_cast<uchar *>(
            mmap(nullptr, FTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (FBase == MAP_FAILED) {
            FBase = nullptr;
            return;
        }
        mprotect(FBase + FTotal - FPage, FPage, PROT_NONE);
        uchar *start = FBase + FTotal - FPage - bytes;
        image = QImage(start, width, height, width * 4, QImage::Format_ARGB32);
        // Fully transparent: no conversion writes that, so an untouched pixel shows.
        image.fill(qRgba(1, 2, 3, 0));
    }
    ~GuardedPicture()
    {
        image = QImage();
        if (FBase)
            munmap(FBase, FTotal);
    }
    QImage image;

private:
    uchar *FBase = nullptr;
    size_t FPage = 0, FTotal = 0;
};
} // namespace

class TestRealDecoder : public QObject {
    Q_OBJECT
private slots:
    void attachAndFrameCount();
    void stepsAreFrameExact();
    void jumpsAndKeyFrameSteps();
    void storeThreeRanges();
    void phoneClipUpright();
    void tracksOfATvRecording();
    void screenshot1080p();
    void frameCopyFillsItsPictureOnly_data();
    void frameCopyFillsItsPictureOnly();
};

void TestRealDecoder::attachAndFrameCount()
{
    const QString path = smallVideo();
    QVERIFY(!path.isEmpty());
    Env e;
    QVERIFY2(e.open(path), qPrintable(e.decoder.LastErrMsg()));
    QCOMPARE(e.w->FrameCount, 100);
    QCOMPARE(e.w->RangeSlider2->Max(), 100);
    QCOMPARE(e.w->FDuration, qint64(4000000));
    QCOMPARE(e.w->KeyFrameInterval, 10);
    QCOMPARE(e.w->FFirstPTS, qint64(0));
    QCOMPARE(e.w->GesPTS->text(), QStringLiteral("00:00:04.000"));
    QCOMPARE(e.w->Label3->text(), QStringLiteral("160x120"));
    QCOMPARE(e.pts(), qint64(0));
    QCOMPARE(e.w->ImageEnView1->picture().size(), QSize(160, 120));
}

void TestRealDecoder::stepsAreFrameExact()
{
    Env e;
    QVERIFY(e.open(smallVideo()));
    for (int i = 1; i <= 23; ++i) {
        e.w->StepBackward = false;
        e.w->btnNextFrameClick();
        QCOMPARE(e.left(), i);
        QCOMPARE(e.pts(), qint64(i) * 40000);
        QCOMPARE(e.w->SelectionStartPTS, qint64(i) * 40000);
    }
    // Back over a key frame (20) and on.
    for (int i = 22; i >= 15; --i) {
        e.w->StepBackward = true;
        e.w->btnNextFrameClick();
        QCOMPARE(e.left(), i);
        QCOMPARE(e.pts(), qint64(i) * 40000);
    }
    QCOMPARE(e.w->edtStartTime->text(), QStringLiteral("00:00:00.600"));
}

void TestRealDecoder::jumpsAndKeyFrameSteps()
{
    Env e;
    QVERIFY(e.open(smallVideo()));
    e.w->RangeSlider2->setLeftPosition(57);
    QCOMPARE(e.pts(), qint64(57) * 40000);
    QCOMPARE(e.w->SelectionStartPTS, qint64(57) * 40000);
    e.w->RangeSlider2->setLeftPosition(13); // backwards jump
    QCOMPARE(e.pts(), qint64(13) * 40000);
    e.w->BigNext_ButtonClick(e.w->BigNext_Button);
    QCOMPARE(e.pts(), qint64(20) * 40000);
    QCOMPARE(e.left(), 20);
    e.w->BigNext_ButtonClick(e.w->BigNext_Button);
    QCOMPARE(e.left(), 30);
    e.w->BigNext_ButtonClick(e.w->BigBack_Button);
    QCOMPARE(e.pts(), qint64(19) * 40000); // the frame before the previous key frame
    QCOMPARE(e.left(), 19);
    // The next single step after key-frame steps is a jump that lands on the right frame.
    e.w->StepBackward = false;
    e.w->btnNextFrameClick();
    QCOMPARE(e.left(), 20);
    QCOMPARE(e.pts(), qint64(20) * 40000);
    // End thumb by a right click.
    const int x = int(std::lround(80 * e.w->BarPixelsPerFrame + 8));
    e.w->RangeSlider2MouseDown(Qt::RightButton, Qt::RightButton, x, 5);
    QCOMPARE(e.w->RangeSlider2->RightPosition(), 80);
    QCOMPARE(e.w->SelectionEndPTS, qint64(80) * 40000);
}

void TestRealDecoder::storeThreeRanges()
{
    Env e;
    QVERIFY(e.open(smallVideo()));
    TfrmOption &w = *e.w;
    auto store = [&](int l, int r) {
        if (l > w.RangeSlider2->RightPosition()) {
            w.RangeSlider2->setRightPosition(r);
            w.RangeSlider2->setLeftPosition(l);
        } else {
            w.RangeSlider2->setLeftPosition(l);
            w.RangeSlider2->setRightPosition(r);
        }
        w.RangeSlider2MouseUp();
        w.SelStartEnd_ButtonMouseDown(w.SelStartEnd_Button);
        w.SelStartEnd_ButtonMouseUp();
    };
    store(5, 20);
    store(33, 47);
    store(70, 99);
    QCOMPARE(w.CutList_StringGrid->rowCount(), 5);
    QCOMPARE(w.ImageEnMView1->imageCount(), 3);
    QCOMPARE(w.CutList_StringGrid->item(2, 3)->text(), QString::number(33 * 40000));
    QCOMPARE(w.CutList_StringGrid->item(2, 6)->text(), QString::number(47 * 40000));
    QCOMPARE(w.CutList_StringGrid->item(3, 1)->text(), QStringLiteral("00:00:02"));
    QCOMPARE(w.ImageEnMView1->bottomText(2), QStringLiteral("Part: 3"));
    QVERIFY(e.prompt.shown.isEmpty());
    w.CutList_StringGridClickCell(2, 0);
    QCOMPARE(e.pts(), qint64(33) * 40000);
    QCOMPARE(e.left(), 33);
    QCOMPARE(w.RangeSlider2->RightPosition(), 47);
}

// A phone's portrait clip: the preview, the thumbnail of a stored range and the size the
// window works with are the upright picture's, as the output has it; "Rotieren" turns that
// upright picture (a turn of 90 degrees keeps the frame, so the turned picture lies across
// the middle between black).
void TestRealDecoder::phoneClipUpright()
{
    const QString clip = portraitmedia::clip();
    QVERIFY(!clip.isEmpty());
    Env e;
    QVERIFY(e.open(clip));
    TfrmOption &w = *e.w;
    const OptionSnapshot snap = w.GatherOptionSnapshot();
    QCOMPARE(QSize(snap.videoWidth, snap.videoHeight), QSize(720, 1280));
    QImage preview = w.PreviewPicture();
    QCOMPARE(preview.size(), QSize(720, 1280));
    QString why = portraitmedia::uprightProblem(preview);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    w.RangeSlider2->setLeftPosition(2);
    w.RangeSlider2->setRightPosition(7);
    w.RangeSlider2MouseUp();
    w.SelStartEnd_ButtonMouseDown(w.SelStartEnd_Button);
    w.SelStartEnd_ButtonMouseUp();
    QCOMPARE(w.ImageEnMView1->imageCount(), 1);
    const QImage thumb = w.ImageEnMView1->image(0);
    QVERIFY(!thumb.isNull());
    QCOMPARE(thumb.width() * 1280, thumb.height() * 720);
    why = portraitmedia::uprightProblem(thumb);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    const QString dir = qEnvironmentVariable("VIDMARO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QCoreApplication::processEvents();
        QVERIFY(w.grab().save(dir + QStringLiteral("/editwindow_portrait.png")));
    }
    w.chkRotate->click();
    QCoreApplication::processEvents();
    preview = w.PreviewPicture();
    QCOMPARE(preview.size(), QSize(720, 1280));
    for (const QPoint p : {QPoint(360, 100), QPoint(360, 1180)})
        QVERIFY2(portraitmedia::isBlack(preview.pixelColor(p)), qPrintable(preview.pixelColor(p).name()));
    QVERIFY(portraitmedia::isBlue(preview.pixelColor(360, 640)));
    if (!dir.isEmpty())
        QVERIFY(w.grab().save(dir + QStringLiteral("/editwindow_portrait_rotated.png")));
    QVERIFY(e.prompt.shown.isEmpty());
}

// One tick per sound and subtitle track, readable in the window; unticking one is what the
// snapshot and the job's settings carry; another file starts with all ticked again.
void TestRealDecoder::tracksOfATvRecording()
{
    const QString tv = streammedia::tvRecording();
    const QString plain = smallVideo();
    QVERIFY(!tv.isEmpty() && !plain.isEmpty());
    Env e;
    QVERIFY(e.open(tv));
    TfrmOption &w = *e.w;
    TrackChoice *choice = w.Tracks_Choice;
    QVERIFY(choice->isVisible());
    const QStringList labels{"deu AC3 5.1", "eng AAC 2.0", "deu SRT", "eng ASS"};
    const QRect window = w.rect();
    for (int stream = 1; stream <= 4; ++stream) {
        const QCheckBox *box = choice->box(stream);
        QVERIFY(box);
        QCOMPARE(box->text(), labels[stream - 1]);
        QVERIFY(box->isChecked());
        QVERIFY(box->isVisible());
        // Wide enough for its text, and inside the window.
        QVERIFY2(box->width() >= box->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(box->sizeHint().width())));
        const QRect place(box->mapTo(&w, QPoint(0, 0)), box->size());
        QVERIFY2(window.contains(place), qPrintable(labels[stream - 1]));
    }
    QVERIFY(!choice->box(0)); // the picture has none
    QCOMPARE(choice->box(1)->toolTip(), QStringLiteral("#0:1 „Deutsch“ (Standard)"));
    QVERIFY(w.GatherOptionSnapshot().untickedTracks.isEmpty());

    choice->box(2)->click();
    QCoreApplication::processEvents();
    const OptionSnapshot s = w.GatherOptionSnapshot();
    QCOMPARE(s.untickedTracks, QVector<int>{2});
    QCOMPARE(s.tracks.size(), 5);
    QCOMPARE(s.tracks[2].codec, QStringLiteral("aac"));
    QCOMPARE(w.CurrentEffects().untickedTracks, QVector<int>{2});
    const QString dir = qEnvironmentVariable("VIDMARO_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(w.grab().save(dir + QStringLiteral("/editwindow_tracks.png")));

    // A job's settings show its ticks; the same file given again keeps them.
    JobEffects job = w.CurrentEffects();
    job.untickedTracks = {3, 4};
    w.ShowEffects(job);
    QCOMPARE(w.CurrentEffects().untickedTracks, QVector<int>({3, 4}));
    QVERIFY(choice->box(2)->isChecked());
    w.SetDecoder(&e.decoder);
    QCOMPARE(w.CurrentEffects().untickedTracks, QVector<int>({3, 4}));

    // A recording with many tracks: the ticks go on in further lines, the window gets no wider
    // than a recording with a few.
    const int fewTracksWidth = w.minimumSizeHint().width();
    engine::media::SourceTracks many;
    for (int i = 0; i < 10; ++i) {
        engine::media::SourceTrack t;
        t.index = i;
        t.type = i < 4 ? 'a' : 's';
        t.codec = i < 4 ? QStringLiteral("eac3") : QStringLiteral("hdmv_pgs_subtitle");
        t.language = QStringLiteral("deu");
        t.channels = i < 4 ? 6 : 0;
        many << t;
    }
    choice->setTracks(many);
    QCoreApplication::processEvents();
    QCOMPARE(w.minimumSizeHint().width(), fewTracksWidth);
    // Two ticks a line: the third goes below the first.
    QCOMPARE(choice->box(1)->y(), choice->box(0)->y());
    QVERIFY(choice->box(2)->y() >= choice->box(0)->y() + choice->box(0)->height());
    QCOMPARE(choice->box(2)->x(), choice->box(0)->x());
    QCOMPARE(choice->box(5)->y(), choice->box(4)->y());
    QVERIFY(choice->box(4)->y() > choice->box(3)->y());
    if (!dir.isEmpty())
        QVERIFY(w.grab().save(dir + QStringLiteral("/editwindow_many_tracks.png")));

    // Another file: its own tracks, all ticked; a video without sound has no ticks to show.
    QVERIFY(e.decoder.LoadFile(plain));
    w.SetDecoder(&e.decoder);
    QVERIFY(w.CurrentEffects().untickedTracks.isEmpty());
    QVERIFY(!choice->box(1));
    QVERIFY(!choice->isVisible());
    QCOMPARE(w.GatherOptionSnapshot().tracks.size(), 1);
}

void TestRealDecoder::screenshot1080p()
{
    const QString dir = qEnvironmentVariable("VIDMARO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("screenshots only when VIDMARO_SCREENSHOT_DIR is set");
    const QString path =
        testmedia::fixture(QStringLiteral("edit_1080p.mp4"),
                           {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=12", "-f", "lavfi",
                            "-i", "sine=frequency=440:duration=12", "-c:v", "libx264", "-preset", "veryfast",
                            "-g", "250", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    QVERIFY(!path.isEmpty());
    Env e;
    QElapsedTimer t;
    t.start();
    QVERIFY(e.open(path));
    qInfo("attach + first frame: %lld ms", t.elapsed());
    TfrmOption &w = *e.w;
    QCOMPARE(w.FrameCount, 300);
    t.restart();
    for (int i = 0; i < 10; ++i) {
        w.StepBackward = false;
        w.btnNextFrameClick();
    }
    qInfo("10 steps forward: %lld ms", t.elapsed());
    t.restart();
    for (int i = 0; i < 10; ++i) {
        w.StepBackward = true;
        w.btnNextFrameClick();
    }
    qInfo("10 steps back: %lld ms", t.elapsed());
    t.restart();
    w.RangeSlider2->setLeftPosition(200);
    qInfo("jump to 200 (key frame 0 before it): %lld ms", t.elapsed());
    QCOMPARE(e.pts(), qint64(200) * 40000);
    auto store = [&](int l, int r) {
        if (l > w.RangeSlider2->RightPosition()) {
            w.RangeSlider2->setRightPosition(r);
            w.RangeSlider2->setLeftPosition(l);
        } else {
            w.RangeSlider2->setLeftPosition(l);
            w.RangeSlider2->setRightPosition(r);
        }
        w.RangeSlider2MouseUp();
        w.SelStartEnd_ButtonMouseDown(w.SelStartEnd_Button);
        w.SelStartEnd_ButtonMouseUp();
    };
    t.restart();
    store(20, 60);
    store(110, 150);
    store(220, 280);
    qInfo("three ranges stored: %lld ms", t.elapsed());
    QCOMPARE(w.CutList_StringGrid->rowCount(), 5);
    QVERIFY(e.prompt.shown.isEmpty());
    w.CutList_StringGridClickCell(2, 0);
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(dir + QStringLiteral("/editwindow_cutlist.png")));
    // Effects on the preview: brightness, hue, a text layer and a mirrored picture.
    w.chkBrightness->click();
    w.Bright_AdvTrackBar->setValue(20);
    w.chkHue->click();
    w.Hue_AdvTrackBar->setValue(50);
    w.chkHoriFlip->click();
    w.Button2Click();
    w.VideoOutputHook_CheckBox->click();
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(dir + QStringLiteral("/editwindow_effects.png")));
    w.chkRotate->click();
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(dir + QStringLiteral("/editwindow_rotated.png")));
}

void TestRealDecoder::frameCopyFillsItsPictureOnly_data()
{
    QTest::addColumn<int>("width");
    // Widths that are no multiple of 16 are where the fast conversion of the FFmpeg 5.1 scaler
    // left the last pixels of every line untouched (854, 642) or wrote past the end of the
    // picture (856, 860, a 360 wide portrait clip).
    for (int w : {854, 856, 860, 642, 360, 1280})
        QTest::newRow(qPrintable(QString::number(w))) << w;
}

// The preview's frame copy writes every pixel of the picture, the same colours as the ffmpeg
// tool decodes, and nothing beyond the picture's memory.
void TestRealDecoder::frameCopyFillsItsPictureOnly()
{
    QFETCH(int, width);
    const int height = 64;
    // Magenta on the left, cyan on the right: flat colours, so any pixel can be held against the
    // tool's decoding (away from the edge between them, where the two scalers blend the
    // colours each its own way).
    const int split = width / 2;
    const QString path = testmedia::fixture(
        QStringLiteral("edit_halves%1.mkv").arg(width),
        {"-filter_complex",
         QStringLiteral(
             "color=c=magenta:s=%1x%2:r=10:d=1[a];color=c=cyan:s=%3x%2:r=10:d=1[b];[a][b]overlay=%3:0")
             .arg(width)
             .arg(height)
             .arg(split),
         "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"});
    QVERIFY(!path.isEmpty());
    TFFDecoder decoder;
    QVERIFY2(decoder.LoadFile(path), qPrintable(decoder.LastErrMsg()));
    QVERIFY(decoder.Decode(-1));
    GuardedPicture guarded(width, height);
    QVERIFY(!guarded.image.isNull());
    QVERIFY(decoder.CopyToBitmap(guarded.image));
    QCOMPARE(guarded.image.size(), QSize(width, height));
    const QImage reference = QImage(mediatest::frameAt(path, 0)).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(reference.size(), QSize(width, height));
    int untouched = 0, worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = guarded.image.pixel(x, y), r = reference.pixel(x, y);
            untouched += qAlpha(c) != 255;
            if (qAbs(x - split) <= 4)
                continue;
            worst = std::max(
                {worst, qAbs(qRed(c) - qRed(r)), qAbs(qGreen(c) - qGreen(r)), qAbs(qBlue(c) - qBlue(r))});
        }
    QCOMPARE(untouched, 0);
    QVERIFY2(worst <= 12, qPrintable(QString::number(worst)));
}

QTEST_MAIN(TestRealDecoder)
#include "tst_realdecoder.moc"
