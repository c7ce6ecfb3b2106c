// The edit window driven as the main window drives it, over a scripted frame source:
// attaching, steps and jumps, key-frame steps, hold-to-repeat, mouse rules, the cut list with
// scripted answers, the picture panels and the "OpFrm" settings.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "common/IniFile.h"
#include "common/ProgramValues.h"
#include "controls/BitmapView.h"
#include "controls/LayeredPictureView.h"
#include "controls/RadioGroup.h"
#include "controls/RangeSlider.h"
#include "controls/ThumbnailStrip.h"
#include "rules/PictureOps.h"
#include "editwindow/TfrmOption.h"
#include "engine/TFFLogger.h"
#include "helper_fakesource.h"
#include "helpwindows/TPicture_Form.h"
#include "logwindow/TLogForm.h"

#include "controls/ColorButton.h"

#include <QCheckBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace vidmaro;

namespace {
// Exact text of the overlap question. overlapQuestion checks whether this string is among the
// texts the scripted prompt was shown, so it must match the window's text character for character,
// spaces before the punctuation included.
const QString kOverlap =
    QStringLiteral("Bereich überschneidet sich mit einem bereits festgelegten Bereich ! Trotzdem anlegen ?");
// Exact text of the question asked when a range is stored while a stored row is selected.
// changeOfStoredRow expects it to be the only prompt text shown.
const QString kChange = QStringLiteral("Soll der gewählte Bereich jetzt ändert werden ?");

// One edit window with its settings, scripted prompt and fake source. Members are built in
// declaration order, so values and prompt exist before ctx is made from them. The window itself is
// only created in the constructor body, after the paths are set.
struct Env {
    ProgramValues values;
    ScriptedPrompt prompt;
    // Built from the two members above plus an empty third part; fileInfoAndPictureViewer later
    // fills ctx.windows by hand.
    AppContext ctx{values, prompt, {}};
    // Held through a pointer so it can be constructed after the settings paths are filled in, and
    // destroyed together with the Env.
    std::unique_ptr<TfrmOption> w;
    // Shared because SetFrameSource takes it. Tests may replace src with a subclass or change its
    // fields before add(), and the window then sees that object.
    std::shared_ptr<FakeSource> src = std::make_shared<FakeSource>();

    // The default settings name matches the file init() removes before each test.
    explicit Env(const QString &iniName = QStringLiteral("edit.ini"))
    {
        // The folder ends in a slash, so settingsFile is a plain concatenation.
        // deleteFileWithoutTrashYet also builds "files" and "info" paths under this folder by
        // concatenation.
        values.programFolder = testmedia::dataDir() + QLatin1Char('/');
        values.settingsFile = values.programFolder + iniName;
        // A white range bar, so the bar tests can compare pixels outside any range with qRgb(255,
        // 255, 255).
        values.RangeBarColor = QColor(Qt::white);
        // Created last, once the paths and colour above are in place.
        w = std::make_unique<TfrmOption>(ctx);
    }
    // As the add command: attach, "new", show and activate without showing the window.
    void add()
    {
        // Attach first, then mark the window as new. correctionRebuild and labelsOfTheVideoShown
        // repeat this same order by hand.
        w->SetFrameSource(src);
        w->New = true;
        w->FormShow();
        w->FormActivate();
    }
    // Like add(), but with the window really shown, so widget widths are real. BarPixelsPerFrame
    // and the slider's pixel positions depend on those widths.
    void showAndAdd()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Lets pending show and layout events run before FormResize reads the sizes.
        QCoreApplication::processEvents();
        w->FormResize();
        add();
        // Resized again after attaching, now that the frame count is known. attachSetsUpNavigation
        // expects BarPixelsPerFrame to equal the bar's width over 100 frames after this call.
        w->FormResize();
    }
    // Thumb positions are in frames. With the default source the range is 0 to 100.
    int left() const { return w->RangeSlider2->LeftPosition(); }
    int right() const { return w->RangeSlider2->RightPosition(); }
    // A missing item yields an empty string, so a comparison fails with readable text instead of
    // dereferencing null.
    QString cell(int r, int c) const
    {
        const QTableWidgetItem *it = w->CutList_StringGrid->item(r, c);
        return it ? it->text() : QString();
    }
    // Stores the range l to r with a press on "Set Start/End", passing the button itself as
    // sender. Only the press is sent, so no proposal moves the thumbs afterwards.
    void store(int l, int r)
    {
        // The right thumb is set before the left one. clickRowAndThumbnailLoadRange shows that a
        // left move beyond the current right thumb does not reach its target, and this order
        // avoids that.
        w->RangeSlider2->setRightPosition(r);
        w->RangeSlider2->setLeftPosition(l);
        w->SelStartEnd_ButtonMouseDown(w->SelStartEnd_Button);
    }
};
} // namespace

// Each private slot is one test function, and each builds its own Env, so no window state carries
// over between them.
class TestEditWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function. It deletes the default settings file so that settings
    // written by one test are not read by the next.
    void init() { QFile::remove(testmedia::dataDir() + QStringLiteral("/edit.ini")); }

    void attachSetsUpNavigation();
    void reattachSameSourceKeepsState();
    void unknownDurationNeverDivides();
    void audioOnlyComputesTimesOnly();
    void singleStepsUseNeighbours();
    void jumpShowsFirstFrameAtOrAfterTarget();
    void jumpBackwardsStepsBackAKeyFrame();
    void keyFrameSteps();
    void holdToRepeat();
    void mouseRulesOnSlider();
    void dragDecodesWhenRestingAndOnRelease();
    void wholeSelectionDisablesSetButton();
    void escapeCancels();

    void addCommandStoresWholeVideo();
    void firstStoreFillsRowThumbAndBar();
    void overlapQuestion_data();
    void overlapQuestion();
    void changeOfStoredRow();
    void releaseAndAddPropose();
    void deleteRenumbersAndFallsBack();
    void clickRowAndThumbnailLoadRange();
    void okStoresWhenEmpty();
    void correctionRebuild();
    void deleteFileGoesToTrash();
    void deleteFileWithoutTrashYet_data();
    void deleteFileWithoutTrashYet();
    void thumbnailTextsOfTheirOwnRange();
    void backKeyFrameReachesStart();
    void frameButtonsKeepTheirPlace();
    void labelsOfTheVideoShown();
    void cutListTimesNotCut();

    void brightnessCheckBoxAndPreview();
    void rotationFieldAndPreview();
    void watermarkOnPreview();
    void textLayerDragAndStyle();
    void panelSwitch();
    void fileInfoAndPictureViewer();

    void settingsRoundTrip();
    void restoredWatermarkWithoutPicture();
    void settingsNotWrittenUnread();
    void oneTimeWorkRunsOnceOnOwnFlag();
};

// The default fake source gives 100 frames over 4,000,000 µs, which is 40,000 µs per frame, with a
// key frame every 10 frames and 64×48 pictures.
void TestEditWindow::attachSetsUpNavigation()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    QCOMPARE(w.FrameCount, 100);
    QCOMPARE(w.RangeSlider2->Max(), 100);
    QCOMPARE(w.FDuration, qint64(4000000));
    QCOMPARE(w.KeyFrameInterval, 10);
    // The slider's page size follows the key frame interval, 10 frames.
    QCOMPARE(w.RangeSlider2->PageSize(), 10);
    QCOMPARE(w.FFirstPTS, qint64(0));
    QCOMPARE(w.GesPTS->text(), QStringLiteral("00:00:04.000"));
    QCOMPARE(w.FileInfoText, e.src->FileInfoText());
    QCOMPARE(e.left(), 0);
    QCOMPARE(e.right(), 100);
    QCOMPARE(w.FEndTime, qint64(4000000));
    QCOMPARE(w.edtStartTime->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(w.edtEndTime->text(), QStringLiteral("00:00:04.000"));
    // Exact comparison of doubles is valid here because both sides compute the same expression,
    // width / 100.
    QCOMPARE(w.BarPixelsPerFrame, double(w.Show_ImageEnView->width()) / 100);
    QCOMPARE(w.Label3->text(), QStringLiteral("64x48"));
    // After attaching, thumb 1, the start thumb, is the active one.
    QCOMPARE(e.values.ActiveThumb, 1);
    // The preview shows frame 0.
    QCOMPARE(qRed(w.ImageEnView1->picture().pixel(0, 0)), 0);
    // The whole video, 0 to 100, is selected, so there is nothing to set yet.
    // wholeSelectionDisablesSetButton checks that one step enables the button.
    QVERIFY(!w.SelStartEnd_Button->isEnabled());
}

void TestEditWindow::reattachSameSourceKeepsState()
{
    Env e;
    e.add();
    e.w->FStartTime = 123;
    e.w->SetFrameSource(e.src); // same name, duration and start time
    QCOMPARE(e.w->FStartTime, qint64(123));
    QCOMPARE(e.w->FDuration, qint64(4000000));
    QCOMPARE(e.w->FrameCount, 100);

    // A source with a different name and 50 frames counts as a new video. Start and end are reset
    // to their "not set" and "no value" markers, and the duration becomes 50 × 40,000 = 2,000,000
    // µs.
    auto other = std::make_shared<FakeSource>();
    other->name = QStringLiteral("/videos/other.mp4");
    other->frames = 50;
    e.w->SetFrameSource(other);
    QCOMPARE(e.w->FStartTime, nav::kNotSet);
    QCOMPARE(e.w->FEndTime, nav::kNoValue);
    QCOMPARE(e.w->FrameCount, 50);
    QCOMPARE(e.w->FDuration, qint64(2000000));
}

void TestEditWindow::unknownDurationNeverDivides()
{
    Env e;
    // The file reports no duration but the stream does: the stream's duration is used.
    struct NoFileDuration : FakeSource {
        // Start 0 and no duration for the file, while the stream info inherited from FakeSource
        // still carries one.
        TFileStreamInfo FileStreamInfo() const override { return {0, AV_NOPTS_VALUE_US}; }
    };
    auto s = std::make_shared<NoFileDuration>();
    e.src = s;
    e.add();
    QCOMPARE(e.w->FrameCount, 100);
    QCOMPARE(e.w->FDuration, qint64(4000000));
    e.w->RangeSlider2->setLeftPosition(30);
    // 30 / 100 × 4,000,000 = 1,200,000 µs, the same as with a file duration.
    QCOMPARE(e.w->SelectionStartPTS, qint64(1200000));

    // Nothing known at all: navigation stays off and nothing divides by zero.
    struct NothingKnown : FakeSource {
        TFileStreamInfo FileStreamInfo() const override { return {0, AV_NOPTS_VALUE_US}; }
        // The stream's duration is zeroed as well, so no duration is known anywhere.
        TVideoStreamInfo FirstVideoStreamInfo() const override
        {
            TVideoStreamInfo v = FakeSource::FirstVideoStreamInfo();
            v.DurationScaled = 0;
            return v;
        }
    };
    Env e2;
    auto n = std::make_shared<NothingKnown>();
    n->name = QStringLiteral("/videos/live.ts");
    e2.src = n;
    // With nothing known, there are no frames and the duration is zero.
    e2.add();
    QCOMPARE(e2.w->FrameCount, 0);
    QCOMPARE(e2.w->FDuration, qint64(0));
    // These calls carry no assertions. The test passes when they return normally with FrameCount
    // at zero.
    e2.w->RangeSlider2->setLeftPosition(1);
    e2.w->btnNextFrameClick();
    e2.w->BigNext_ButtonClick(e2.w->BigNext_Button);
    e2.w->SelStartEnd_ButtonMouseUp();
}

void TestEditWindow::audioOnlyComputesTimesOnly()
{
    Env e;
    // No video stream and a duration of 12,340,000 µs. The test expects 123 slider positions for
    // that duration.
    e.src->videoStreams = 0;
    e.src->durationOverride = 12340000;
    e.add();
    QCOMPARE(e.w->FrameCount, 123);
    // Cleared so that the emptiness check below covers only the slider move.
    e.src->calls.clear();
    e.w->RangeSlider2->setLeftPosition(50);
    // The time is nav::positionToTime applied to the position, the position count and the
    // duration, without decoding any frame.
    QCOMPARE(e.w->SelectionStartPTS, nav::positionToTime(50, 123, 12340000));
    QVERIFY(e.src->calls.isEmpty()); // nothing decoded
    e.w->RangeSlider2MouseUp();      // the release takes over the positions
    // After the release, the right thumb is moved and converted to a time the same way.
    e.w->RangeSlider2->setRightPosition(100);
    QCOMPARE(e.w->SelectionEndPTS, nav::positionToTime(100, 123, 12340000));
}

void TestEditWindow::singleStepsUseNeighbours()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    e.src->calls.clear();
    // Press, release and click, in the order a real button delivers them. Only the click steps;
    // holdToRepeat shows that the press starts the repeat timer and the release stops it.
    w.btnNextFrameMouseDown();
    w.StepButtonMouseUp();
    w.btnNextFrameClick();
    QCOMPARE(e.left(), 1);
    QCOMPARE(e.src->cur, 1);
    // One frame is 40,000 µs, shown as 00:00:00.040.
    QCOMPARE(w.SelectionStartPTS, qint64(40000));
    QCOMPARE(w.edtStartTime->text(), QStringLiteral("00:00:00.040"));
    // A step forward reads the next frame with exactly one Decode: no seek and no key-frame
    // search.
    QCOMPARE(e.src->calls, QStringList{QStringLiteral("Decode")});
    QCOMPARE(qRed(w.ImageEnView1->picture().pixel(0, 0)), 1);
    w.btnNextFrameClick();
    // After the two forward clicks the start is at 2. The Back press turns the direction backward,
    // and the click then fetches frame 1 with PrevFrame, still without any Seek.
    w.Back_ButtonMouseDown();
    w.StepButtonMouseUp();
    w.btnNextFrameClick();
    QCOMPARE(e.left(), 1);
    QCOMPARE(e.src->cur, 1);
    QCOMPARE(e.src->calls.last(), QStringLiteral("PrevFrame"));
    QVERIFY(!e.src->calls.join(' ').contains(QStringLiteral("Seek")));
    // The end thumb is stepped when it is the active one.
    e.values.ActiveThumb = 2;
    w.btnNextFrameClick();
    QCOMPARE(e.right(), 99);
    // The end time is the presentation time of the frame now current in the source.
    QCOMPARE(w.SelectionEndPTS, e.src->pts(e.src->cur));
}

void TestEditWindow::jumpShowsFirstFrameAtOrAfterTarget()
{
    Env e;
    // Every frame's time stamp lies 10,000 µs after position × 40,000.
    e.src->firstPts = 10000; // frames lie 10 ms after the computed targets
    e.showAndAdd();
    TfrmOption &w = *e.w;
    w.RangeSlider2->setLeftPosition(37);
    // Target round(37 / 100 × 4000000) = 1480000; the first frame at or after it is frame 37.
    QCOMPARE(e.src->cur, 37);
    // Frame 37's time stamp: 37 × 40,000 + 10,000 = 1,490,000 µs, shown as 00:00:01.490.
    QCOMPARE(w.SelectionStartPTS, qint64(1490000));
    QCOMPARE(w.edtStartTime->text(), QStringLiteral("00:00:01.490"));
    QCOMPARE(w.LastLeftPosition, 37);
    QCOMPARE(e.left(), 37); // the thumb is not moved back to the frame's own position
    QCOMPARE(qRed(w.ImageEnView1->picture().pixel(0, 0)), 37);
}

void TestEditWindow::jumpBackwardsStepsBackAKeyFrame()
{
    Env e;
    e.showAndAdd();
    // A forward jump to 55 first, so that the next move goes backwards.
    e.w->RangeSlider2->setLeftPosition(55);
    QCOMPARE(e.src->cur, 55);
    e.src->calls.clear();
    e.w->RangeSlider2->setLeftPosition(21);
    // The backward jump begins with PrevKey, then seeks to 21 × 40,000 = 840,000 µs with mode 0.
    QCOMPARE(e.src->calls.value(0), QStringLiteral("PrevKey"));
    QVERIFY(e.src->calls.value(1).startsWith(QStringLiteral("Seek 840000 0")));
    QCOMPARE(e.src->cur, 21);
    // Seeks fall back to backward, then any; all failing shows nothing.
    e.src->seekWorks = false;
    // With seeking broken, the jump to 60 tries 2,400,000 µs with modes 0, 1 and 2.
    e.src->calls.clear();
    e.w->RangeSlider2->setLeftPosition(60);
    QCOMPARE(e.src->calls.filter(QStringLiteral("Seek")),
             (QStringList{"Seek 2400000 0", "Seek 2400000 1", "Seek 2400000 2"}));
    // When all three attempts fail, the source stays on frame 21 and the start time keeps frame
    // 21's stamp.
    QCOMPARE(e.src->cur, 21);
    QCOMPARE(e.w->SelectionStartPTS, e.src->pts(21));
}

void TestEditWindow::keyFrameSteps()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    // From frame 0 the next key frame is 10, so the time is 10 × 40,000 = 400,000 µs.
    w.BigNext_ButtonClick(w.BigNext_Button);
    QCOMPARE(e.src->cur, 10);
    QCOMPARE(e.left(), 10);
    QCOMPARE(w.SelectionStartPTS, qint64(400000));
    w.BigNext_ButtonClick(w.BigNext_Button);
    QCOMPARE(e.src->cur, 20);
    // The same handler serves both buttons, and the sender decides the direction. From 20 the
    // previous key frame is 10, and the frame shown is the one before it, 9.
    w.BigNext_ButtonClick(w.BigBack_Button);
    QCOMPARE(e.src->cur, 9); // the frame just before the previous key frame
    QCOMPARE(e.left(), 9);
    QVERIFY(w.StepBackward);
    // Near the end: KeyFrameInterval div 4 single frames instead of the next key frame.
    w.RangeSlider2->setLeftPosition(95);
    QCOMPARE(e.src->cur, 95);
    e.src->calls.clear();
    w.BigNext_ButtonClick(w.BigNext_Button);
    QCOMPARE(e.src->calls, (QStringList{"Decode", "Decode"}));
    QCOMPARE(e.src->cur, 97);
    QCOMPARE(e.left(), 97);
}

void TestEditWindow::holdToRepeat()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    w.btnNextFrameMouseDown();
    // The press starts the repeat timer at a 50 ms interval.
    QVERIFY(w.Timer4->isActive());
    QCOMPARE(w.Timer4->interval(), 50);
    // The first four ticks step nothing, so a short press does not repeat.
    for (int tick = 1; tick <= 4; ++tick) {
        w.Timer4Timer();
        QCOMPARE(e.left(), 0);
    }
    // From the fifth tick on, each tick steps one frame: 0 to 1, then to 2.
    w.Timer4Timer();
    QCOMPARE(e.left(), 1);
    w.Timer4Timer();
    QCOMPARE(e.left(), 2);
    w.StepButtonMouseUp();
    QVERIFY(!w.Timer4->isActive());
    w.btnNextFrameClick(); // the click after the release
    QCOMPARE(e.left(), 3);
    QCOMPARE(e.src->cur, 3);

    // Through the real button: press, release, click.
    QTest::mouseClick(w.btnNextFrame, Qt::LeftButton);
    QCOMPARE(e.left(), 4);
    QVERIFY(!w.Timer4->isActive());
    // The Back button steps once the other way, from 4 to 3.
    QTest::mouseClick(w.Back_Button, Qt::LeftButton);
    QCOMPARE(e.left(), 3);
}

void TestEditWindow::mouseRulesOnSlider()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    const double bpf = w.BarPixelsPerFrame;
    // Maps a frame position to the slider x the test clicks at: position × pixels per frame, plus
    // 8 pixels, rounded.
    auto xOf = [&](int p) { return int(std::lround(p * bpf + 8)); };
    // Right click far right of the left thumb: the end thumb goes there and shows its frame.
    w.RangeSlider2MouseDown(Qt::RightButton, Qt::RightButton, xOf(60), 5);
    QCOMPARE(e.right(), 60);
    QCOMPARE(e.values.ActiveThumb, 2);
    // Position 60 gives 60 × 40,000 = 2,400,000 µs for the end.
    QCOMPARE(w.SelectionEndPTS, qint64(2400000));
    // Left click well left of the right thumb: the start goes there.
    w.RangeSlider2MouseDown(Qt::LeftButton, Qt::LeftButton, xOf(30), 5);
    QCOMPARE(e.left(), 30);
    QCOMPARE(w.SelectionStartPTS, qint64(1200000));
    // Within 3 positions of the right thumb nothing moves.
    w.RangeSlider2MouseDown(Qt::LeftButton, Qt::LeftButton, xOf(58), 5);
    QCOMPARE(e.left(), 30);
    // A move only sets the tooltip, to the position nav::hintPosition gives for that x.
    w.RangeSlider2MouseMove(xOf(40), 5);
    QCOMPARE(w.RangeSlider2->toolTip(), QString::number(nav::hintPosition(xOf(40), bpf)));
    // The release takes over both thumb positions as the last ones, and the end time text shows
    // 2.4 s.
    w.RangeSlider2MouseUp();
    QCOMPARE(w.LastLeftPosition, 30);
    QCOMPARE(w.LastRightPosition, 60);
    QCOMPARE(w.edtEndTime->text(), QStringLiteral("00:00:02.400"));
}

void TestEditWindow::dragDecodesWhenRestingAndOnRelease()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    RangeSlider *s = w.RangeSlider2;
    // Sends a mouse move with the left button held, through the slider's own event handling, as a
    // real drag does.
    auto drag = [&](int toX) {
        QMouseEvent mv(QEvent::MouseMove, QPointF(toX, 10), s->mapToGlobal(QPointF(toX, 10)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &mv);
    };
    e.src->calls.clear();
    // The press lands on the left thumb at position 0.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->xOf(0), 10));
    for (int p = 5; p <= 60; p += 5)
        drag(s->xOf(p));
    QCOMPARE(e.left(), 60);
    QVERIFY(e.src->calls.isEmpty()); // nothing decoded while the mouse moves
    // Resting: the frame under the thumb is shown.
    QTRY_COMPARE(e.src->cur, 60);
    QCOMPARE(e.src->calls.filter(QStringLiteral("Seek")).size(), 1);
    drag(s->xOf(70));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->xOf(70), 10));
    QCOMPARE(e.src->cur, 70); // handled on release, before the release takes the positions over
    // Position 70 is 70 × 40,000 = 2,800,000 µs, shown as 00:00:02.800.
    QCOMPARE(w.SelectionStartPTS, qint64(70) * 40000);
    QCOMPARE(w.LastLeftPosition, 70);
    QCOMPARE(w.edtStartTime->text(), QStringLiteral("00:00:02.800"));
}

void TestEditWindow::wholeSelectionDisablesSetButton()
{
    Env e;
    e.showAndAdd();
    QVERIFY(!e.w->SelStartEnd_Button->isEnabled());
    // One step makes the selection 1 to 100, no longer the whole video, so the button is enabled.
    e.w->btnNextFrameClick();
    QVERIFY(e.w->SelStartEnd_Button->isEnabled());
}

void TestEditWindow::escapeCancels()
{
    Env e;
    e.showAndAdd();
    QVERIFY(e.w->isVisible());
    // Escape hides the window and ends the dialog as rejected.
    QTest::keyClick(e.w.get(), Qt::Key_Escape);
    QVERIFY(!e.w->isVisible());
    QCOMPARE(e.w->result(), int(QDialog::Rejected));
}

void TestEditWindow::addCommandStoresWholeVideo()
{
    Env e;
    TfrmOption &w = *e.w;
    // As the add command: the grid emptied (here without a selected row), attach, "new",
    // show and activate, then the right thumb to the end and the store with its own sender.
    w.CutList_StringGrid->setRowCount(1);
    w.CutList_StringGrid->setRowCount(2);
    w.CutList_StringGrid->setCurrentCell(-1, -1);
    e.add();
    QCOMPARE(w.CutList_StringGrid->rowCount(), 2);
    e.values.ActiveThumb = 2;
    w.RangeSlider2->setRightPosition(w.RangeSlider2->Max());
    // A plain object as sender, different from the button. The store then acts as the add command,
    // which stores the range with no question.
    QObject addCommand;
    w.SelStartEnd_ButtonMouseDown(&addCommand);
    QCOMPARE(w.CutList_StringGrid->rowCount(), 3);
    // Columns 2 and 3 hold the start position and start time, columns 5 and 6 the end position and
    // end time: 0, 0, 100 and 4,000,000 µs.
    QCOMPARE(e.cell(1, 2), QStringLiteral("0"));
    QCOMPARE(e.cell(1, 3), QStringLiteral("0"));
    QCOMPARE(e.cell(1, 5), QStringLiteral("100"));
    QCOMPARE(e.cell(1, 6), QStringLiteral("4000000"));
    QCOMPARE(w.FStartTime, qint64(0));
    QCOMPARE(w.FEndTime, qint64(4000000));
    QCOMPARE(w.ImageEnMView1->imageCount(), 1);
    QVERIFY(w.chkCutClip->isChecked());

    // A grid left with its header only still gets its row.
    w.CutList_StringGrid->setRowCount(1);
    w.SelStartEnd_ButtonMouseDown(&addCommand);
    QCOMPARE(w.CutList_StringGrid->rowCount(), 3);
    QCOMPARE(e.cell(1, 0), QStringLiteral("1"));
    // Resetting leaves the header and one empty row, with the empty row current.
    w.ResetCutList();
    QCOMPARE(w.CutList_StringGrid->rowCount(), 2);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 1);
    QCOMPARE(e.cell(0, 0), QStringLiteral("Sequenz"));
}

void TestEditWindow::firstStoreFillsRowThumbAndBar()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    QCOMPARE(w.CutList_StringGrid->rowCount(), 2);
    e.store(25, 60);
    QCOMPARE(w.CutList_StringGrid->rowCount(), 3);
    // The new range goes into row 1, and the current row moves on to the fresh empty row 2.
    QCOMPARE(w.CutList_StringGrid->currentRow(), 2);
    // Number, start as hh:mm:ss, start position, start µs, end as hh:mm:ss, end position, end µs.
    // For 25 and 60 that gives 1,000,000 and 2,400,000 µs.
    const QStringList expect{"1", "00:00:01", "25", "1000000", "00:00:02", "60", "2400000"};
    for (int c = 0; c < 7; ++c)
        QCOMPARE(e.cell(1, c), expect[c]);
    QCOMPARE(w.FStartTime, qint64(1000000));
    QCOMPARE(w.FEndTime, qint64(2400000));
    QCOMPARE(w.ImageEnMView1->imageCount(), 1);
    QCOMPARE(w.ImageEnMView1->topText(0), QStringLiteral("Start: 00:00:01.000"));
    QCOMPARE(w.ImageEnMView1->infoText(0), QStringLiteral("End: 00:00:02.400"));
    QCOMPARE(w.ImageEnMView1->bottomText(0), QStringLiteral("Part: 1"));
    // The fake frames carry their index in the red channel, so red 25 shows that the thumbnail is
    // frame 25.
    QCOMPARE(qRed(w.ImageEnMView1->image(0).pixel(0, 0)), 25); // the range's first frame
    QVERIFY(w.chkCutClip->isChecked());
    QVERIFY(w.Delete_Button->isEnabled());
    // Storing the first range asks nothing.
    QVERIFY(e.prompt.shown.isEmpty());
    const QImage &bar = w.Show_ImageEnView->bitmap();
    // The range is painted on the bar from x1 up to just before x2. The pixels at x2 + 1 and x1 −
    // 1 stay white.
    const int x1 = nav::barPixel(25, w.BarPixelsPerFrame), x2 = nav::barPixel(60, w.BarPixelsPerFrame);
    QCOMPARE(bar.pixel(x1, 5), cut::kRangeColor);
    QCOMPARE(bar.pixel(x2 - 1, 0), cut::kRangeColor);
    QCOMPARE(bar.pixel(x2 + 1, 5), qRgb(255, 255, 255));
    QCOMPARE(bar.pixel(x1 - 1, 5), qRgb(255, 255, 255));
}

void TestEditWindow::overlapQuestion_data()
{
    QTest::addColumn<int>("l");
    QTest::addColumn<int>("r");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("rows");
    // The stored range is 10 to 20. 15–30 overlaps it, so the question comes. "No" leaves header,
    // range and empty row (3 rows); "Yes" adds the range (4 rows).
    QTest::newRow("overlap, No") << 15 << 30 << false << true << 3;
    QTest::newRow("overlap, Yes") << 15 << 30 << true << true << 4;
    // 20–25 shares frame 20 with the stored range, which is enough for the question.
    QTest::newRow("touching, No") << 20 << 25 << false << true << 3;
    // 21–30 starts past the stored end, so it is stored without a question.
    QTest::newRow("apart") << 21 << 30 << false << false << 4;
}

void TestEditWindow::overlapQuestion()
{
    QFETCH(int, l);
    QFETCH(int, r);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(int, rows);
    Env e;
    e.showAndAdd();
    e.store(10, 20);
    // One scripted answer for the single question that may come.
    e.prompt.answers = {answer};
    e.store(l, r);
    QCOMPARE(e.prompt.texts().contains(kOverlap), asked);
    QCOMPARE(e.w->CutList_StringGrid->rowCount(), rows);
    // One thumbnail per stored range: rows minus the header and the empty row.
    QCOMPARE(e.w->ImageEnMView1->imageCount(), rows - 2);
}

void TestEditWindow::changeOfStoredRow()
{
    Env e;
    e.showAndAdd();
    e.store(10, 20);
    e.store(40, 50);
    // With stored row 1 selected, the next store is a change of that row and asks the change
    // question.
    e.w->selectGridRow(1);
    e.prompt.answers = {false};
    e.store(60, 70);
    QCOMPARE(e.prompt.texts(), QStringList{kChange});
    // Answering "No" leaves row 1 at 10.
    QCOMPARE(e.cell(1, 2), QStringLiteral("10"));
    e.w->selectGridRow(1);
    e.prompt.answers = {true};
    // Answering "Yes" rewrites row 1 in place. It keeps its number 1 and the row count stays 4,
    // and thumbnail 0 now shows frame 60.
    e.store(60, 70);
    QCOMPARE(e.cell(1, 0), QStringLiteral("1"));
    QCOMPARE(e.cell(1, 2), QStringLiteral("60"));
    QCOMPARE(e.cell(1, 5), QStringLiteral("70"));
    QCOMPARE(e.w->CutList_StringGrid->rowCount(), 4);
    QCOMPARE(e.w->ImageEnMView1->imageCount(), 2);
    QCOMPARE(qRed(e.w->ImageEnMView1->image(0).pixel(0, 0)), 60);
}

void TestEditWindow::releaseAndAddPropose()
{
    Env e;
    // 1500 frames give 1500 × 40,000 = 60,000,000 µs, with a key frame every 25 frames.
    e.src->frames = 1500;
    e.src->keyEvery = 25;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    e.store(100, 200);
    w.SelStartEnd_ButtonMouseUp();
    // After the release the thumbs propose the next range. The start is 201, one past the stored
    // end of 200, and the end is 350, which is 14,000,000 µs.
    QCOMPARE(e.right(), 350);
    QCOMPARE(e.left(), 201);
    QCOMPARE(w.divposr, qint64(200));
    // The proposed start's time uses the truncating conversion nav::positionToTimeTrunc.
    QCOMPARE(w.SelectionStartPTS, nav::positionToTimeTrunc(201, 1500, 60000000));
    QCOMPARE(w.SelectionEndPTS, qint64(14000000));
    QCOMPARE(e.src->cur, 201); // the proposed start is shown
    // "New" moves the end to 349 and keeps the start at 201. Row 2 stays current.
    w.New_ButtonClick();
    QCOMPARE(e.right(), 349);
    QCOMPARE(e.left(), 201);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 2);
    // At the end the start proposal is refused by the slider.
    e.store(1400, 1500);
    w.SelStartEnd_ButtonMouseUp();
    // A proposed start of 1501 would lie past the last position, 1500, so both thumbs keep the
    // stored range.
    QCOMPARE(e.right(), 1500);
    QCOMPARE(e.left(), 1400);
}

void TestEditWindow::deleteRenumbersAndFallsBack()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    e.store(10, 20);
    e.store(30, 40);
    e.store(50, 60);
    w.selectGridRow(2);
    // Deleting row 2, the range 30–40, leaves header, 10–20, 50–60 and the empty row. The rows are
    // numbered again as 1, 2 and 3, the empty row included.
    w.Delete_ButtonClick();
    QCOMPARE(w.CutList_StringGrid->rowCount(), 4);
    QCOMPARE(e.cell(1, 0), QStringLiteral("1"));
    QCOMPARE(e.cell(2, 0), QStringLiteral("2"));
    QCOMPARE(e.cell(3, 0), QStringLiteral("3"));
    QCOMPARE(e.cell(2, 2), QStringLiteral("50"));
    QCOMPARE(w.ImageEnMView1->imageCount(), 2);
    // Thumbnail 1 now belongs to the former third range and shows frame 50.
    QCOMPARE(qRed(w.ImageEnMView1->image(1).pixel(0, 0)), 50);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 3);
    const QImage &bar = w.Show_ImageEnView->bitmap();
    // The bar is repainted: the deleted range's frame 35 is white again, while 55 stays coloured.
    QCOMPARE(bar.pixel(nav::barPixel(35, w.BarPixelsPerFrame), 5), qRgb(255, 255, 255));
    QCOMPARE(bar.pixel(nav::barPixel(55, w.BarPixelsPerFrame), 5), cut::kRangeColor);

    w.selectGridRow(1);
    w.Delete_ButtonClick();
    w.selectGridRow(1);
    w.Delete_ButtonClick();
    QCOMPARE(w.CutList_StringGrid->rowCount(), 2);
    // With no range left, Delete is disabled and no thumbnails remain.
    QVERIFY(!w.Delete_Button->isEnabled());
    QCOMPARE(w.ImageEnMView1->imageCount(), 0);

    // Deleting the empty row with no range left: the whole video is the only range again.
    w.selectGridRow(1);
    w.Delete_ButtonClick();
    // Deleting the empty row when no range is stored adds the whole video, 0 to 100, as row 1,
    // followed by an empty row 2 that becomes current.
    QCOMPARE(w.CutList_StringGrid->rowCount(), 3);
    QCOMPARE(e.cell(1, 2), QStringLiteral("0"));
    QCOMPARE(e.cell(1, 5), QStringLiteral("100"));
    QCOMPARE(e.cell(1, 6), QString::number(w.SelectionEndPTS));
    QCOMPARE(e.cell(2, 0), QStringLiteral("2"));
    QCOMPARE(w.ImageEnMView1->imageCount(), 1);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 2);
}

void TestEditWindow::clickRowAndThumbnailLoadRange()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    e.store(10, 20);
    e.store(70, 90);
    // The thumbs are moved to 30–40, so row 2's start, 70, lies beyond the right thumb.
    w.RangeSlider2->setRightPosition(40);
    w.RangeSlider2->setLeftPosition(30);
    // Row 2 starts beyond the current right thumb: the second left move reaches it.
    w.CutList_StringGridClickCell(2, 4);
    QCOMPARE(e.left(), 70);
    QCOMPARE(e.right(), 90);
    QCOMPARE(w.FStartTime, qint64(2800000));
    QCOMPARE(w.FEndTime, qint64(3600000));
    QCOMPARE(w.RFrame_Label->text(), QStringLiteral("3600000"));
    QCOMPARE(e.src->cur, 70);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 2);
    // Thumbnail 0 acts as a click on row 1.
    w.ImageEnMView1ImageSelect(0);
    QCOMPARE(e.left(), 10);
    QCOMPARE(e.src->cur, 10);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 1);
    // The empty row only selects.
    w.CutList_StringGridClickCell(3, 0);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 3);
    QCOMPARE(e.src->cur, 10);
}

void TestEditWindow::okStoresWhenEmpty()
{
    Env e;
    e.showAndAdd();
    // The start is moved but nothing is stored before "OK".
    e.w->RangeSlider2->setLeftPosition(10);
    // The call count before "OK", so that only the calls made by "OK" are checked.
    const int before = e.src->calls.size();
    // A real click on "OK" stores the pending range 10–100 and closes the dialog as accepted.
    QTest::mouseClick(e.w->btnOk, Qt::LeftButton);
    QCOMPARE(e.w->result(), int(QDialog::Accepted));
    QVERIFY(!e.w->isVisible());
    QCOMPARE(e.w->CutList_StringGrid->rowCount(), 3);
    QCOMPARE(e.cell(1, 2), QStringLiteral("10"));
    // "OK" seeks but does not decode the range's first frame again.
    QVERIFY(!e.src->calls.mid(before).contains(QStringLiteral("Decode")));

    Env f;
    f.showAndAdd();
    // With a range already stored and the empty row current, "OK" adds no further row.
    f.store(10, 20);
    f.w->btnOkClick();
    QCOMPARE(f.w->CutList_StringGrid->rowCount(), 3);
    QCOMPARE(f.w->result(), int(QDialog::Accepted));
}

void TestEditWindow::correctionRebuild()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    // The grid is filled directly: header, 10–20 (400,000–800,000 µs), 50–60 (2,000,000–2,400,000
    // µs) and an empty row.
    w.setGridRows({cut::headerRow(), cut::rangeRow(1, 400000, 10, 800000, 20),
                   cut::rangeRow(2, 2000000, 50, 2400000, 60), cut::emptyRow()});
    e.values.CorrectionMode = true;
    w.SetFrameSource(e.src);
    w.New = true;
    // In correction mode, FormShow rebuilds one thumbnail per stored row and loads the first range
    // into the thumbs. No FormActivate is called.
    w.FormShow();
    QCOMPARE(w.ImageEnMView1->imageCount(), 2);
    QCOMPARE(qRed(w.ImageEnMView1->image(1).pixel(0, 0)), 50);
    // The thumbnails rebuilt this way carry no top text.
    QCOMPARE(w.ImageEnMView1->topText(0), QString());
    QCOMPARE(e.left(), 10);
    QCOMPARE(e.right(), 20);
    QCOMPARE(w.CutList_StringGrid->currentRow(), 1);
    QCOMPARE(w.SelectionEndPTS, qint64(800000));
    // The range's end shows at once, not only after a thumb has moved.
    QCOMPARE(w.edtStartTime->text(), nav::timeText(400000));
    QCOMPARE(w.edtEndTime->text(), nav::timeText(800000));
    const QImage &bar = w.Show_ImageEnView->bitmap();
    QCOMPARE(bar.pixel(nav::barPixel(55, w.BarPixelsPerFrame), 5), cut::kRangeColor);
    QCOMPARE(bar.pixel(nav::barPixel(35, w.BarPixelsPerFrame), 5), qRgb(255, 255, 255));
}

void TestEditWindow::deleteFileGoesToTrash()
{
    // XDG_DATA_HOME is pointed at a test folder, so the desktop trash is expected under
    // home/Trash.
    const QString home = testmedia::dataDir() + QStringLiteral("/xdg");
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    qputenv("XDG_DATA_HOME", home.toUtf8());
    // A name with a blank and an apostrophe, to check that such names survive the delete path.
    const QString victim = testmedia::dataDir() + QStringLiteral("/clip with blank's.mp4");
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    Env e;
    e.src->name = victim;
    e.showAndAdd();
    // Answering "No" leaves the file, the window and the source untouched. The question names the
    // file.
    e.prompt.answers = {false};
    e.w->Button1Click();
    QVERIFY(QFile::exists(victim));
    QVERIFY(e.w->isVisible());
    QVERIFY(!e.src->closed);
    QVERIFY(e.prompt.shown.last().text.contains(victim));

    e.prompt.answers = {true};
    // Answering "Yes" closes the source, moves exactly one file into Trash/files and closes the
    // window as rejected.
    e.w->Button1Click();
    QVERIFY(e.src->closed);
    QVERIFY(!QFile::exists(victim));
    QVERIFY(QDir(home + QStringLiteral("/Trash/files")).entryList(QDir::Files).size() == 1);
    QVERIFY(!e.w->isVisible());
    QCOMPARE(e.w->result(), int(QDialog::Rejected));
}

// The window prepares one video after another without being shown (as the add command does):
// the picture size and the end's time stamp are those of the video now attached, not of the one
// before, and the end's four texts agree.
void TestEditWindow::labelsOfTheVideoShown()
{
    Env e;
    // 750 frames × 40,000 µs = 30,000,000 µs.
    e.src->frames = 750; // 30 s
    e.src->width = 1280;
    e.src->height = 720;
    e.add();
    TfrmOption &w = *e.w;
    QCOMPARE(w.Label3->text(), QStringLiteral("1280x720"));

    for (const QSize size : {QSize(640, 480), QSize(640, 360)}) {
        auto next = std::make_shared<FakeSource>();
        next->name = QStringLiteral("/videos/next_%1.mp4").arg(size.height());
        // 251 frames × 40,000 µs = 10,040,000 µs.
        next->frames = 251; // 10.04 s
        next->width = size.width();
        next->height = size.height();
        w.SetFrameSource(next);
        w.New = true;
        w.FormShow();
        w.FormActivate();
        QCOMPARE(w.Label3->text(), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        // The end must lie within the new video's own length, above 9 s and at most 10.04 s, not
        // at the previous video's 30 s.
        QVERIFY2(w.SelectionEndPTS > 9000000 && w.SelectionEndPTS <= 10040000,
                 qPrintable(QString::number(w.SelectionEndPTS)));
        QCOMPARE(w.RFrame_Label->text(), QString::number(w.SelectionEndPTS));
        QCOMPARE(w.edtEndTime->text(), nav::timeText(w.SelectionEndPTS));
        QCOMPARE(w.LFrame_Label->text(), QString::number(w.SelectionStartPTS));
        QCOMPARE(w.edtStartTime->text(), nav::timeText(w.SelectionStartPTS));
    }

    // Moving the end shows the frame reached in both of the end's texts.
    e.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.w.get()));
    // Position 100 × 40,000 = 4,000,000 µs, shown in both end texts.
    w.RangeSlider2->setRightPosition(100);
    QCOMPARE(w.SelectionEndPTS, qint64(4000000));
    QCOMPARE(w.RFrame_Label->text(), QStringLiteral("4000000"));
    QCOMPARE(w.edtEndTime->text(), QStringLiteral("00:00:04.000"));
    // The proposal after "Set Start/End" shows its times too.
    w.SelStartEnd_ButtonMouseDown(w.SelStartEnd_Button);
    w.SelStartEnd_ButtonMouseUp();
    QCOMPARE(w.RFrame_Label->text(), QString::number(w.SelectionEndPTS));
    QCOMPARE(w.edtEndTime->text(), nav::timeText(w.SelectionEndPTS));
    QCOMPARE(w.LFrame_Label->text(), QString::number(w.SelectionStartPTS));
}

// Every text of the cut list is shown whole: no "00:00:…" in the time columns, also for
// hours of video and positions of many digits.
void TestEditWindow::cutListTimesNotCut()
{
    Env e;
    // 900,000 × 40,000 µs = 36,000,000,000 µs, which is 10 hours.
    e.src->frames = 900000; // 10 hours at 25 fps
    e.showAndAdd();
    TfrmOption &w = *e.w;
    e.store(10, 20);
    e.store(899000, 899990);
    QTableWidget *grid = w.CutList_StringGrid;
    // End position 899,990 is 35,999,600,000 µs. Cut to whole seconds, that is 09:59:59.
    QCOMPARE(e.cell(2, 4), QStringLiteral("09:59:59"));
    QFont bold = grid->font();
    bold.setBold(true);
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString text = e.cell(r, c);
            // The header row is bold. Each column must fit its text's measured width plus 6
            // pixels.
            const int needed = QFontMetrics(r == 0 ? bold : grid->font()).horizontalAdvance(text) + 6;
            QVERIFY2(grid->columnWidth(c) >= needed,
                     qPrintable(QStringLiteral("row %1 column %2 \"%3\": %4 < %5")
                                    .arg(r)
                                    .arg(c)
                                    .arg(text)
                                    .arg(grid->columnWidth(c))
                                    .arg(needed)));
        }
    // Shown again: the widths stay wide enough.
    w.FormShow();
    QVERIFY(grid->columnWidth(4) >=
            QFontMetrics(grid->font()).horizontalAdvance(QStringLiteral("09:59:59")) + 6);
}

void TestEditWindow::brightnessCheckBoxAndPreview()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    // The brightness bar stays disabled until its check box is ticked.
    QVERIFY(!w.Bright_AdvTrackBar->isEnabled());
    w.chkBrightness->click();
    QVERIFY(w.Bright_AdvTrackBar->isEnabled() && w.btnBrightness->isEnabled());
    const int before = qGreen(w.ImageEnView1->picture().pixel(0, 0));
    w.Bright_AdvTrackBar->setValue(40);
    // At 40% the preview's green rises by more than 50 steps.
    QVERIFY(qGreen(w.ImageEnView1->picture().pixel(0, 0)) > before + 50);
    QCOMPARE(w.Bright_Label->text(), QStringLiteral("Helligkeit 40%"));
    // A new frame carries the brightness too.
    w.btnNextFrameClick();
    QVERIFY(qGreen(w.ImageEnView1->picture().pixel(0, 0)) > before + 50);
    w.chkBrightness->click();
    // Unticking sets the bar back to 0, disables both controls and restores the original colour.
    QCOMPARE(w.Bright_AdvTrackBar->value(), 0);
    QVERIFY(!w.Bright_AdvTrackBar->isEnabled() && !w.btnBrightness->isEnabled());
    QCOMPARE(qGreen(w.ImageEnView1->picture().pixel(0, 0)), before);
    // Flip and negative on the preview: the output's negative, made on its 4:2:0 picture, is
    // the inverted colour within a few steps.
    w.chkNegate->click();
    const int negated = qGreen(w.ImageEnView1->picture().pixel(0, 0));
    // The negative is allowed to deviate by up to 6 steps from 255 minus the original green.
    QVERIFY2(qAbs(negated - (255 - before)) <= 6,
             qPrintable(QStringLiteral("%1 for %2").arg(negated).arg(before)));
}

void TestEditWindow::rotationFieldAndPreview()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    // A frame with a bright mark on the right half.
    w.chkRotate->click();
    QVERIFY(w.edtRotate->isEnabled());
    // An emptied field, after a Backspace, falls back to "0".
    w.edtRotate->clear();
    QTest::keyClick(w.edtRotate, Qt::Key_Backspace);
    QCOMPARE(w.edtRotate->text(), QStringLiteral("0"));
    const QImage unrotated = w.ImageEnView1->picture();
    w.edtRotate->setText(QStringLiteral("90"));
    // Typing 0 and then Backspace after "90" leaves "90" again, so the rotation in effect is 90°.
    QTest::keyClick(w.edtRotate, Qt::Key_0);
    QTest::keyClick(w.edtRotate, Qt::Key_Backspace);
    QCOMPARE(w.edtRotate->text(), QStringLiteral("90"));
    // 64 × 48 turned by 90° in its own size leaves black corners.
    QCOMPARE(w.ImageEnView1->picture().pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(unrotated.pixel(0, 0) == qRgb(0, 0, 0), false);
    // A new frame is shown as the output will have it: turned as well.
    w.btnNextFrameClick();
    QCOMPARE(w.ImageEnView1->picture().pixel(0, 0), qRgb(0, 0, 0));
    QVERIFY(w.ImageEnView1->picture().pixel(32, 24) != qRgb(0, 0, 0));
    // Without rotation the corner shows the picture again.
    w.chkRotate->click();
    QVERIFY(w.ImageEnView1->picture().pixel(0, 0) != qRgb(0, 0, 0));
    // The field either refuses the text "x" or marks it as not acceptable.
    w.edtRotate->setText(QStringLiteral("x"));
    QVERIFY(w.edtRotate->text() != QStringLiteral("x") || !w.edtRotate->hasAcceptableInput());
}

void TestEditWindow::watermarkOnPreview()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    // A missing picture file is not taken over as the watermark path.
    w.Watermark_FileName->setText(testmedia::dataDir() + QStringLiteral("/missing.png"));
    QCOMPARE(e.values.watermarkPath, QString());
    // Choosing a position without a picture falls back to item 0 and shows the message.
    w.WatermarkPosition->clickItem(1);
    QCOMPARE(w.WatermarkPosition->itemIndex(), 0);
    QCOMPARE(e.prompt.texts().last(), QStringLiteral("Noch kein PNG-Bild für Wasserzeichen ausgewählt !"));

    const QString png = testmedia::dataDir() + QStringLiteral("/mark.png");
    // A solid blue picture, 10 × 8 pixels.
    QImage mark(10, 8, QImage::Format_ARGB32);
    mark.fill(QColor(0, 0, 255));
    QVERIFY(mark.save(png));
    w.Watermark_FileName->setText(png);
    QCOMPARE(e.values.watermarkPath, png);
    // The output's blue, from its 4:2:0 picture: blue within a step or two.
    const auto blue = [&w](QPoint p) {
        const QColor c = w.ImageEnView1->picture().pixelColor(p);
        return c.red() <= 3 && c.green() <= 3 && c.blue() >= 252;
    };
    w.WatermarkPosition->clickItem(4); // li unten
    // Bottom left with a 10-pixel margin: x from 10, y = 48 − 8 − 10 = 30. Column 9 lies outside
    // it.
    QVERIFY(blue(QPoint(10, 48 - 8 - 10)));
    QVERIFY(!blue(QPoint(9, 48 - 8 - 10)));
    QCOMPARE(w.ImageEnView1->layerCount(), 1);
    w.WatermarkPosition->clickItem(5); // re unten: the old one is gone
    QVERIFY(!blue(QPoint(10, 30)));
    // Bottom right: x = 64 − 10 − 10 = 44. The earlier mark at x 10 is removed.
    QVERIFY(blue(QPoint(64 - 10 - 10, 30)));
    // The preview shows what the output shows: moving a filter bar keeps the watermark, which
    // the output lays over the filtered picture.
    w.chkSaturation->click();
    // After a saturation change, the point at 44, 30 is still pure blue.
    w.Sat_AdvTrackBar->setValue(5);
    QVERIFY(blue(QPoint(64 - 20, 30)));
}

void TestEditWindow::textLayerDragAndStyle()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    w.Bold_AdvGlowButton->click();
    QVERIFY(e.values.TextStyle.testFlag(TextStyleFlag::Bold));
    // The preview has one layer before the text is switched on, and the checkbox adds the text
    // layer as a second.
    QCOMPARE(w.ImageEnView1->layerCount(), 1);
    w.My_TextEdit->setText(QStringLiteral("Hi"));
    w.TextLayer_Fontsize->setValue(5);
    w.VideoOutputHook_CheckBox->click();
    QCOMPARE(w.ImageEnView1->layerCount(), 2);
    QCOMPARE(w.ImageEnView1->layerText(), QStringLiteral("Hi"));
    QVERIFY(w.ImageEnView1->layerFont().bold());
    // "mittig" centres the layer.
    w.TextPosition->clickItem(2);
    // Centred by the text's measured size in its font, as the output centres it.
    const QSize ts = pic::measuredTextSize(w.ImageEnView1->layerFont(), QStringLiteral("Hi"));
    // The centred position is half the free space on each axis, from the text size
    // pic::measuredTextSize gives.
    QCOMPARE(w.ImageEnView1->layerPos(), QPoint((64 - ts.width()) / 2, (48 - ts.height()) / 2));
    // Dragging the layer to 12, 7 selects position item 5 and stores the coordinates in the
    // program values.
    w.ImageEnView1LayerNotify(QPoint(12, 7));
    QCOMPARE(w.TextPosition->itemIndex(), 5);
    QCOMPARE(e.values.TextPosX, 12);
    QCOMPARE(e.values.TextPosY, 7);
    w.VideoOutputHook_CheckBox->click();
    QCOMPARE(w.ImageEnView1->layerCount(), 1);
    // The font size is clamped to the range 5 to 100.
    w.TextLayer_Fontsize->setValue(200);
    QCOMPARE(w.TextLayer_Fontsize->value(), 100);
    w.TextLayer_Fontsize->setValue(1);
    QCOMPARE(w.TextLayer_Fontsize->value(), 5);
}

void TestEditWindow::panelSwitch()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    // Everything around the panels keeps its place when they are switched.
    const auto places = [&w] {
        return QList<QRect>{w.Button2->geometry(), w.btnOk->geometry(), w.CutList_StringGrid->geometry(),
                            w.Panel1->geometry(), w.SelStartEnd_Button->geometry()};
    };
    // One panel at a time, whichever the settings chose.
    const bool firstShown = !w.Panel1->isHidden();
    QCOMPARE(w.Panel2->isHidden(), firstShown);
    const QList<QRect> before = places();
    w.Button2Click();
    QCoreApplication::processEvents();
    QCOMPARE(w.Panel1->isHidden(), firstShown);
    QCOMPARE(w.Panel2->isHidden(), !firstShown);
    QCOMPARE(places(), before);
    // The other panel takes the same top-left corner as the one it replaces.
    QCOMPARE(w.Panel2->geometry().topLeft(), w.Panel1->geometry().topLeft());
    w.Button2Click();
    QCoreApplication::processEvents();
    QCOMPARE(w.Panel1->isHidden(), !firstShown);
    QCOMPARE(w.Panel2->isHidden(), firstShown);
    QCOMPARE(places(), before);
    // No working title stands over the text panel.
    for (const QGroupBox *box : w.findChildren<QGroupBox *>())
        QVERIFY2(box->title() != QStringLiteral("P2"), "stray title");
    for (const QLabel *label : w.findChildren<QLabel *>())
        QVERIFY2(label->text() != QStringLiteral("P2"), "stray label");
}

void TestEditWindow::deleteFileWithoutTrashYet_data()
{
    QTest::addColumn<bool>("trashPossible");
    QTest::addColumn<bool>("deleteForGood");
    // Each row is one home layout, with the answer given to the question about deleting for good.
    QTest::newRow("fresh home: trash made") << true << false;
    QTest::newRow("no trash: kept on No") << false << false;
    QTest::newRow("no trash: deleted on Yes") << false << true;
}

// "Datei löschen" in an account without a trash folder yet: the user's trash is made as the
// desktop defines it; where none can be had the user decides about deleting for good. Nothing
// is ever made in the folder the program runs in.
void TestEditWindow::deleteFileWithoutTrashYet()
{
    QFETCH(bool, trashPossible);
    QFETCH(bool, deleteForGood);
    QTemporaryDir home, work;
    QVERIFY(home.isValid() && work.isValid());
    // The old HOME, XDG_DATA_HOME and working directory. The guard below restores them even when a
    // QVERIFY returns early.
    const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_DATA_HOME");
    const QString oldCwd = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldXdg.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldXdg);
        QDir::setCurrent(oldCwd);
    });
    // Without XDG_DATA_HOME, the trash is expected under HOME/.local/share.
    qunsetenv("XDG_DATA_HOME");
    QString homePath = home.path();
    if (!trashPossible) {
        // A home below a plain file: no folder can be made there, not even by root.
        QFile blocker(home.filePath(QStringLiteral("plain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        homePath = blocker.fileName() + QStringLiteral("/home");
    }
    qputenv("HOME", homePath.toUtf8());
    QVERIFY(QDir::setCurrent(work.path()));
    const QString victim = testmedia::dataDir() + QStringLiteral("/fresh home clip.mp4");
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    Env e;
    e.src->name = victim;
    e.showAndAdd();
    // First the delete question, then, only where no trash can be made, the question about
    // deleting for good.
    e.prompt.answers = {true, deleteForGood};
    e.w->Button1Click();
    QVERIFY(e.src->closed);
    QVERIFY(!e.w->isVisible());
    if (trashPossible) {
        QCOMPARE(e.prompt.shown.size(), 1);
        const QString trash = homePath + QStringLiteral("/.local/share/Trash");
        QVERIFY(!QFile::exists(victim));
        QVERIFY(QFile::exists(trash + QStringLiteral("/files/fresh home clip.mp4")));
        QFile info(trash + QStringLiteral("/info/fresh home clip.mp4.trashinfo"));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QByteArray text = info.readAll();
        QVERIFY2(text.startsWith("[Trash Info]") && text.contains("Path="), text.constData());
        // The trash's files folder must not be readable by group or others.
        QCOMPARE(QFileInfo(trash + QStringLiteral("/files")).permissions() &
                     (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    } else {
        QCOMPARE(e.prompt.shown.size(), 2);
        QCOMPARE(e.prompt.shown[1].kind, ScriptedPrompt::Question);
        QVERIFY(e.prompt.shown[1].text.contains(victim));
        QVERIFY(e.prompt.shown[1].text.contains(QStringLiteral("endgültig")));
        QCOMPARE(QFile::exists(victim), !deleteForGood);
        // Removes the file that the "No" row leaves behind.
        QFile::remove(victim);
    }
    // Nothing may appear in the working directory, nor "files" or "info" in the program folder.
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(e.values.programFolder + QStringLiteral("files")));
    QVERIFY(!QFileInfo::exists(e.values.programFolder + QStringLiteral("info")));
}

// A range's thumbnail names that range's start and end, also when the release of "Set
// Start/End" is handled while the press still runs and moves the thumbs to the next proposal.
void TestEditWindow::thumbnailTextsOfTheirOwnRange()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    QPushButton *button = w.SelStartEnd_Button;
    // The release is posted before the press is sent, so it waits in the queue. It only runs if
    // handling the press processes events, which is the case this test covers.
    const auto clickWithEarlyRelease = [button] {
        const QPoint c = button->rect().center();
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(c),
                                                            QPointF(button->mapToGlobal(c)), Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, c);
    };
    w.RangeSlider2->setRightPosition(60);
    w.RangeSlider2->setLeftPosition(25);
    clickWithEarlyRelease();
    // The release ran: the thumbs went on to the next proposal.
    QVERIFY(e.left() > 60);
    QCOMPARE(w.ImageEnMView1->imageCount(), 1);
    // The texts stay those of the stored range, 25 to 60, which is 1.000 s to 2.400 s.
    QCOMPARE(w.ImageEnMView1->topText(0), QStringLiteral("Start: 00:00:01.000"));
    QCOMPARE(w.ImageEnMView1->infoText(0), QStringLiteral("End: 00:00:02.400"));
    QCOMPARE(w.ImageEnMView1->bottomText(0), QStringLiteral("Part: 1"));

    w.RangeSlider2->setRightPosition(90);
    w.RangeSlider2->setLeftPosition(70);
    clickWithEarlyRelease();
    QCOMPARE(w.ImageEnMView1->imageCount(), 2);
    QCOMPARE(w.ImageEnMView1->topText(1), QStringLiteral("Start: 00:00:02.800"));
    QCOMPARE(w.ImageEnMView1->infoText(1), QStringLiteral("End: 00:00:03.600"));
    QCOMPARE(w.ImageEnMView1->bottomText(1), QStringLiteral("Part: 2"));
    QCOMPARE(w.ImageEnMView1->topText(0), QStringLiteral("Start: 00:00:01.000"));

    // cut::thumbTexts applied to a row directly: 2,040,000 µs gives 00:00:02.040, and the part
    // number comes from the second argument.
    const cut::ThumbTexts t = cut::thumbTexts(cut::rangeRow(3, 2040000, 51, 5040000, 126), 3);
    QCOMPARE(t.top, QStringLiteral("Start: 00:00:02.040"));
    QCOMPARE(t.info, QStringLiteral("End: 00:00:05.040"));
    QCOMPARE(t.bottom, QStringLiteral("Part: 3"));
}

// "<<" shows the frame before the previous key frame; in the first group of pictures that key
// frame itself, so repeated clicks reach the start.
void TestEditWindow::backKeyFrameReachesStart()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    w.RangeSlider2->setLeftPosition(25);
    QCOMPARE(e.src->cur, 25);
    QList<int> reached;
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(w.BigBack_Button, Qt::LeftButton);
        reached << e.left();
        QCOMPARE(e.src->cur, e.left());
    }
    // From 25: the key frame 20 gives 19. From 19: key frame 10 gives 9. From 9 the key frame 0
    // itself is shown, and a further click stays at 0.
    QCOMPARE(reached, (QList<int>{19, 9, 0, 0}));
    QCOMPARE(w.SelectionStartPTS, qint64(0));
    QCOMPARE(w.edtStartTime->text(), nav::timeText(0));
}

// The frame buttons stay where they are whatever the labels between and beside them show.
void TestEditWindow::frameButtonsKeepTheirPlace()
{
    Env e;
    e.showAndAdd();
    TfrmOption &w = *e.w;
    const auto places = [&w] {
        QList<QRect> r;
        for (QWidget *b : {static_cast<QWidget *>(w.BigBack_Button), static_cast<QWidget *>(w.Back_Button),
                           static_cast<QWidget *>(w.btnNextFrame), static_cast<QWidget *>(w.BigNext_Button)})
            r << QRect(b->mapTo(&w, QPoint(0, 0)), b->size());
        return r;
    };
    // Activates the layout and processes events, so the geometry reflects the new texts before it
    // is measured.
    const auto settle = [&w] {
        w.layout()->activate();
        QCoreApplication::processEvents();
    };
    w.GesPTS->setText(QStringLiteral("0"));
    w.Label3->setText(QStringLiteral("1x1"));
    w.LFrame_Label->setText(QStringLiteral("0"));
    w.RFrame_Label->setText(QStringLiteral("0"));
    settle();
    const QList<QRect> before = places();
    // The widest texts: a time just under one hour, a 4K size, and two long numbers, the last
    // being the lowest 64-bit value.
    w.GesPTS->setText(nav::timeText(3599999999));
    w.Label3->setText(QStringLiteral("3840x2160"));
    w.LFrame_Label->setText(QStringLiteral("123456789012"));
    w.RFrame_Label->setText(QStringLiteral("-9223372036854775808"));
    settle();
    QCOMPARE(places(), before);
}

void TestEditWindow::fileInfoAndPictureViewer()
{
    Env e;
    TFFLogger logger;
    TLogForm log(e.ctx, logger);
    TPicture_Form viewer(e.ctx);
    // The log form and picture viewer are handed over through the context.
    e.ctx.windows.logForm = &log;
    e.ctx.windows.pictureForm = &viewer;
    e.showAndAdd();
    QCOMPARE(log.mmoAVFileInfo->toPlainText(), e.src->FileInfoText());
    e.w->RangeSlider2->setLeftPosition(42);
    // The viewer is modal: close it as soon as it is up, then look at what it got.
    QTimer::singleShot(0, &viewer, [&viewer] { viewer.done(QDialog::Accepted); });
    e.w->ImageEnView1DblClick();
    QCOMPARE(viewer.Picture().size(), QSize(64, 48));
    QCOMPARE(qRed(viewer.Picture().pixel(0, 0)), 42);
    // Log and viewer are destroyed before e, in reverse order of declaration. Clearing the
    // pointers means the context holds none to destroyed forms while e goes away.
    e.ctx.windows.logForm = nullptr;
    e.ctx.windows.pictureForm = nullptr;
}

void TestEditWindow::restoredWatermarkWithoutPicture()
{
    // A stored watermark place whose picture has gone goes back to "ohne" with the message, so
    // no run gets a "movie=" without a file.
    Env e;
    // Stores a watermark path that does not exist, together with position 3.
    IniFile ini(e.values.settingsFile);
    ini.writeString("OpFrm", "Watermark", testmedia::dataDir() + QStringLiteral("/gone_for_good.png"));
    ini.writeInteger("OpFrm", "WatermarkPos", 3);
    QVERIFY(ini.save());
    e.add();
    TfrmOption &w = *e.w;
    QVERIFY(w.settingsRead());
    QCOMPARE(e.values.watermarkPath, QString());
    QCOMPARE(w.WatermarkPosition->itemIndex(), 0);
    QVERIFY(e.prompt.texts().contains(QStringLiteral("Noch kein PNG-Bild für Wasserzeichen ausgewählt !")));
    // Position 0 is accepted with no picture at all.
    QVERIFY(w.CheckWatermarkPicture()); // "ohne" needs no picture
}

void TestEditWindow::settingsRoundTrip()
{
    const QString png = testmedia::dataDir() + QStringLiteral("/mark.png");
    // The picture must exist so that the stored watermark path is kept on reading.
    QImage(4, 4, QImage::Format_ARGB32).save(png);
    {
        Env e;
        IniFile ini(e.values.settingsFile);
        ini.writeString("OpFrm", "Watermark", png);
        ini.writeInteger("OpFrm", "WatermarkPos", 0);
        ini.writeString("OpFrm", "OwnText", "Grüße");
        ini.writeInteger("OpFrm", "OwnTextColor", 0x0000FF); // red in 0x00BBGGRR
        ini.writeInteger("OpFrm", "OwnTextPos", 3);
        ini.writeInteger("OpFrm", "PosX", 111);
        ini.writeInteger("OpFrm", "PosY", 222);
        // A font that does not exist is still kept by its name.
        ini.writeString("OpFrm", "TextFont", "NoSuchFontAnywhere");
        ini.writeString("OpFrm", "TextFontSize", "44");
        ini.writeBool("OpFrm", "Italic", true);
        // With TextOrColor false, Panel2 is expected to show and Panel1 to be hidden.
        ini.writeBool("OpFrm", "TextOrColor", false);
        QVERIFY(ini.save());
        e.add();
        TfrmOption &w = *e.w;
        QVERIFY(w.settingsRead());
        QCOMPARE(w.Watermark_FileName->text(), png);
        QCOMPARE(e.values.watermarkPath, png);
        QCOMPARE(w.My_TextEdit->text(), QStringLiteral("Grüße"));
        QCOMPARE(w.Text_ColorButton->color(), QColor(255, 0, 0));
        QCOMPARE(w.TextPosition->itemIndex(), 3);
        QCOMPARE(e.values.TextPosX, 111);
        QCOMPARE(w.TextLayer_Font->currentText(), QStringLiteral("NoSuchFontAnywhere"));
        QCOMPARE(w.TextLayer_Fontsize->value(), 44);
        QVERIFY(w.Italic_AdvGlowButton->isChecked());
        QVERIFY(!w.Bold_AdvGlowButton->isChecked());
        QVERIFY(w.Panel1->isHidden());
        QVERIFY(!w.Panel2->isHidden());
        // Change some and close.
        w.My_TextEdit->setText(QStringLiteral("Neu"));
        w.Bold_AdvGlowButton->click();
        e.values.TextPosY = 5;
        // Closing writes the settings. The block then ends, so e is destroyed before e2 reads the
        // file.
        w.close();
    }
    Env e2;
    IniFile ini(e2.values.settingsFile);
    QCOMPARE(ini.readString("OpFrm", "OwnText", {}), QStringLiteral("Neu"));
    QCOMPARE(ini.readBool("OpFrm", "Bold", false), true);
    QCOMPARE(ini.readInteger("OpFrm", "PosY", 0), 5);
    // The colour is written back in the same 0x00BBGGRR form it was read in.
    QCOMPARE(ini.readInteger("OpFrm", "OwnTextColor", 0), 0x0000FF);
    QCOMPARE(ini.readString("OpFrm", "TextFont", {}), QStringLiteral("NoSuchFontAnywhere"));
    QCOMPARE(ini.readString("OpFrm", "TextFontSize", {}), QStringLiteral("44"));
    QCOMPARE(ini.readBool("OpFrm", "TextOrColor", true), false);
    // Writing also stores a non-empty OwnTextTime.
    QCOMPARE(ini.readString("OpFrm", "OwnTextTime", {}).isEmpty(), false);
}

void TestEditWindow::settingsNotWrittenUnread()
{
    Env e;
    {
        IniFile ini(e.values.settingsFile);
        ini.writeString("OpFrm", "OwnText", "gespeichert");
        QVERIFY(ini.save());
    }
    // Closed without its one-time work: the stored section stays as it was.
    e.w->My_TextEdit->setText(QStringLiteral("nie gelesen"));
    e.w->FormCloseQuery();
    e.w->RW_Ini(false);
    IniFile ini(e.values.settingsFile);
    QCOMPARE(ini.readString("OpFrm", "OwnText", {}), QStringLiteral("gespeichert"));
}

void TestEditWindow::oneTimeWorkRunsOnceOnOwnFlag()
{
    Env e;
    {
        IniFile ini(e.values.settingsFile);
        ini.writeString("OpFrm", "OwnText", "aus Datei");
        QVERIFY(ini.save());
    }
    // The main window has been activated in between and cleared the program-wide flag.
    e.values.FirstActivation = false;
    e.w->SetFrameSource(e.src);
    e.w->FormActivate();
    // The activation read the text from the file and cleared New.
    QCOMPARE(e.w->My_TextEdit->text(), QStringLiteral("aus Datei"));
    QVERIFY(!e.w->New);
    e.w->My_TextEdit->setText(QStringLiteral("geändert"));
    e.w->New = true;
    // A second activation re-reads nothing, and New, set again by the test, stays set.
    e.w->FormActivate(); // no second run: nothing re-read, "new" stays
    QCOMPARE(e.w->My_TextEdit->text(), QStringLiteral("geändert"));
    QVERIFY(e.w->New);
}

// Creates the application object and runs every private slot in order, with init() before each
// one. The moc include supplies the meta-object code for the Q_OBJECT class defined in this file.
QTEST_MAIN(TestEditWindow)
#include "tst_editwindow.moc"
