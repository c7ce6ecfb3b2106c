// The edit window's reusable controls: range slider, layered picture view, thumbnail strip,
// radio group, colour button.

#include "controls/ColorButton.h"
#include "controls/LayeredPictureView.h"
#include "controls/RadioGroup.h"
#include "controls/RangeSlider.h"
#include "controls/ThumbnailStrip.h"

#include <QSignalSpy>
#include <QtTest>

// Each private slot runs as one test. A slot ending in _data supplies the rows for the slot of the
// same name without that suffix.
class TestControls : public QObject {
    Q_OBJECT
private slots:
    void sliderClamping_data();
    void sliderClamping();
    void sliderSignalsOnlyOnChange();
    void sliderMaxShrinksThumbs();
    void sliderMouseDragAndEvents();
    void sliderKeyboard();

    void viewUndoAndMerge();
    void viewTextLayerClampedAndDragged();
    void viewShrinksOnlyLargePictures();

    void stripTextsImagesAndSelection();
    void radioGroupIndexRules();
    void colorButtonSignals();
};

// Max is fixed at 100. A request past the other thumb is refused and moves nothing, even when it
// also lies outside 0..Max. Only on the outer side is a request clamped, to 0 or to Max. For
// example, left 1000 with right at 50 is refused, but right 350 becomes 100. Meeting the other
// thumb exactly is allowed.
void TestControls::sliderClamping_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("moveLeft");
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("newLeft");
    QTest::addColumn<int>("newRight");
    // Max is 100 in every row.
    QTest::newRow("left inside") << 10 << 50 << true << 20 << true << 20 << 50;
    QTest::newRow("left onto right") << 10 << 50 << true << 50 << true << 50 << 50;
    QTest::newRow("left past right refused") << 10 << 50 << true << 51 << false << 10 << 50;
    QTest::newRow("left below 0 clamped") << 10 << 50 << true << -7 << true << 0 << 50;
    QTest::newRow("right above max clamped") << 10 << 50 << false << 350 << true << 10 << 100;
    QTest::newRow("right below left refused") << 10 << 50 << false << 9 << false << 10 << 50;
    QTest::newRow("right onto left") << 10 << 50 << false << 10 << true << 10 << 10;
    QTest::newRow("left above max refused") << 10 << 50 << true << 1000 << false << 10 << 50;
    QTest::newRow("left one past right at max refused") << 10 << 100 << true << 101 << false << 10 << 100;
    QTest::newRow("right below 0 refused") << 0 << 50 << false << -1 << false << 0 << 50;
}

void TestControls::sliderClamping()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, moveLeft);
    QFETCH(int, request);
    QFETCH(bool, accepted);
    QFETCH(int, newLeft);
    QFETCH(int, newRight);
    RangeSlider s;
    s.setMax(100);
    // Right is set before left so the left thumb has room. Both setup calls must succeed for the
    // row to test anything.
    QVERIFY(s.setRightPosition(right));
    QVERIFY(s.setLeftPosition(left));
    const bool ok = moveLeft ? s.setLeftPosition(request) : s.setRightPosition(request);
    QCOMPARE(ok, accepted);
    QCOMPARE(s.LeftPosition(), newLeft);
    QCOMPARE(s.RightPosition(), newRight);
}

void TestControls::sliderSignalsOnlyOnChange()
{
    RangeSlider s;
    s.setMax(10);
    s.setRightPosition(10);
    // Only two changes should emit: setLeftPosition(3) and setRightPosition(7). The repeated
    // position and the refused request emit nothing.
    QSignalSpy spy(&s, &RangeSlider::changed);
    s.setLeftPosition(3);
    s.setLeftPosition(3);  // same place: no change
    s.setRightPosition(2); // refused
    s.setRightPosition(7);
    QCOMPARE(spy.count(), 2);
}

void TestControls::sliderMaxShrinksThumbs()
{
    RangeSlider s;
    s.setMax(100);
    s.setRightPosition(90);
    s.setLeftPosition(80);
    QSignalSpy spy(&s, &RangeSlider::changed);
    // Shrinking Max pulls both thumbs down to 50: right from 90 and left from 80. Both moves
    // produce a single changed signal.
    s.setMax(50);
    QCOMPARE(s.RightPosition(), 50);
    QCOMPARE(s.LeftPosition(), 50);
    QCOMPARE(spy.count(), 1);
    s.setMax(200); // growing moves nothing
    QCOMPARE(spy.count(), 1);
    QCOMPARE(s.RightPosition(), 50);
}

void TestControls::sliderMouseDragAndEvents()
{
    RangeSlider s;
    // A 216-pixel widget with a 200-pixel track leaves 8 pixels on each side. xOf(p) is 8 + 2·p,
    // so position 30 lies at x = 68.
    s.resize(216, 40); // track of 200 pixels: 2 pixels per position at Max 100
    s.setMax(100);
    s.setRightPosition(100);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    QSignalSpy pressed(&s, &RangeSlider::mousePressed);
    QSignalSpy released(&s, &RangeSlider::mouseReleased);
    QSignalSpy changed(&s, &RangeSlider::changed);

    // Drag the left thumb from 0 to position 30 (x = 8 + 60).
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.xOf(0), 10));
    QCOMPARE(pressed.count(), 1);
    // mousePressed carries the button at index 0 and the x coordinate at index 2; mouseReleased
    // carries x at index 1.
    QCOMPARE(pressed.at(0).at(2).toInt(), s.xOf(0));
    // The move is sent by hand with Left held in its buttons, so the slider treats it as a drag of
    // the pressed thumb.
    QMouseEvent move(QEvent::MouseMove, QPointF(68, 10), s.mapToGlobal(QPointF(68, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &move);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(68, 10));
    QCOMPARE(s.LeftPosition(), 30);
    QCOMPARE(s.RightPosition(), 100);
    QVERIFY(changed.count() >= 1);
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(1).toInt(), 68);

    // Dragging the right thumb past the left one stops at the left one.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.xOf(100), 10));
    // Pressing at xOf(100) grabs the right thumb. x = 20 would be position 6, but the thumb stops
    // at the left thumb's 30.
    QMouseEvent move2(QEvent::MouseMove, QPointF(20, 10), s.mapToGlobal(QPointF(20, 10)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &move2);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(s.RightPosition(), 30);

    // A right press reports the button and does not move anything by itself.
    QTest::mousePress(&s, Qt::RightButton, {}, QPoint(150, 10));
    QCOMPARE(pressed.last().at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(s.LeftPosition(), 30);
    QCOMPARE(s.RightPosition(), 30);
}

void TestControls::sliderKeyboard()
{
    RangeSlider s;
    s.resize(216, 40);
    s.setMax(100);
    s.setRightPosition(100);
    s.setPageSize(25);
    s.setLeftPosition(10);
    // Arrow keys move the left thumb by 1 and page keys by the page size. So 10 becomes 11, then
    // PageUp gives 36, and two PageDowns give 11 and then -14, clamped to 0.
    QTest::keyClick(&s, Qt::Key_Right);
    QCOMPARE(s.LeftPosition(), 11);
    QTest::keyClick(&s, Qt::Key_PageUp);
    QCOMPARE(s.LeftPosition(), 36);
    QTest::keyClick(&s, Qt::Key_PageDown);
    QTest::keyClick(&s, Qt::Key_PageDown);
    QCOMPARE(s.LeftPosition(), 0);
}

static QImage solid(int w, int h, QColor c)
{
    // ARGB32 filled with one colour, so single pixels can be checked exactly.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

void TestControls::viewUndoAndMerge()
{
    LayeredPictureView v;
    v.setPicture(solid(40, 30, Qt::blue));
    v.saveUndo();
    QImage mark = solid(10, 5, Qt::red);
    // The 10×5 mark at (30,25) covers x 30..39 and y 25..29, ending exactly at the 40×30 picture's
    // corner. The checks on 29 and 39 test both edges.
    v.mergeImage(mark, QPoint(30, 25));
    // The base picture counts as one layer, so a merge leaves the count at 1.
    QCOMPARE(v.layerCount(), 1); // merged, not a layer
    QCOMPARE(v.picture().pixelColor(30, 25), QColor(Qt::red));
    QCOMPARE(v.picture().pixelColor(39, 29), QColor(Qt::red));
    QCOMPARE(v.picture().pixelColor(29, 25), QColor(Qt::blue));
    v.undo();
    QCOMPARE(v.picture().pixelColor(30, 25), QColor(Qt::blue));
    // The undo state is kept: a second undo gives the same picture.
    v.bitmap().fill(Qt::green);
    v.pictureChanged();
    v.undo();
    QCOMPARE(v.picture().pixelColor(0, 0), QColor(Qt::blue));
}

void TestControls::viewTextLayerClampedAndDragged()
{
    LayeredPictureView v;
    v.resize(400, 300);
    v.setPicture(solid(320, 240, Qt::darkGray));
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    // Only one text layer can exist; the second add reports false and the count stays at 2.
    QVERIFY(v.addTextLayer());
    QVERIFY(!v.addTextLayer());
    QCOMPARE(v.layerCount(), 2);
    v.setLayerText(QStringLiteral("Hallo"));
    QFont f;
    f.setPixelSize(20);
    v.setLayerFont(f);
    const QSize ls = v.layerSize();
    QVERIFY(ls.width() > 10 && ls.height() >= 20);

    // Positions are clamped to 0..(picture width − layer width) and 0..(picture height − layer
    // height). For example, (1000, −50) becomes (320 − w, 0).
    v.setLayerPos(QPoint(1000, -50));
    QCOMPARE(v.layerPos(), QPoint(320 - ls.width(), 0));
    v.setLayerPos(QPoint(-3, 500));
    QCOMPARE(v.layerPos(), QPoint(0, 240 - ls.height()));

    // Drag with the mouse far beyond the right border: stops at width - layer width.
    QSignalSpy moving(&v, &LayeredPictureView::layerMoving);
    v.setLayerPos(QPoint(10, 10));
    // The press lands on the layer's centre, mapped from scene to viewport coordinates. Mouse
    // events go to viewport(), where the view receives input.
    const QPoint start = v.mapFromScene(QPointF(10 + ls.width() / 2.0, 10 + ls.height() / 2.0));
    QWidget *vp = v.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    for (int dx = 50; dx <= 600; dx += 50) {
        QMouseEvent mv(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
                       vp->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
        QApplication::sendEvent(vp, &mv);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(600, 0));
    QVERIFY(moving.count() > 0);
    // After moving up to 600 pixels right, the last layerMoving report and the stored position
    // both sit at the clamped right edge.
    QCOMPARE(moving.last().at(0).toPoint().x(), 320 - ls.width());
    QCOMPARE(v.layerPos().x(), 320 - ls.width());

    v.removeLastLayer();
    QCOMPARE(v.layerCount(), 1);
}

void TestControls::viewShrinksOnlyLargePictures()
{
    LayeredPictureView v;
    v.resize(200, 150);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setPicture(solid(100, 50, Qt::white));
    // A picture that fits the view is shown at scale 1. The 1920×1080 one is scaled down (200 /
    // 1920 is about 0.1) by the same factor on both axes, keeping its shape.
    QCOMPARE(v.transform().m11(), 1.0);
    v.setPicture(solid(1920, 1080, Qt::white));
    QVERIFY(v.transform().m11() < 0.2);
    QCOMPARE(v.transform().m11(), v.transform().m22());
}

void TestControls::stripTextsImagesAndSelection()
{
    ThumbnailStrip strip;
    strip.resize(180, 400);
    strip.appendImage(solid(320, 240, Qt::red));
    strip.appendImage(solid(320, 240, Qt::green));
    strip.appendImage(solid(320, 240, Qt::blue));
    strip.setTexts(1, QStringLiteral("Start: 00:00:01.000"), QStringLiteral("End: 00:00:02.000"),
                   QStringLiteral("Part: 2"));
    QCOMPARE(strip.topText(1), QStringLiteral("Start: 00:00:01.000"));
    QCOMPARE(strip.infoText(1), QStringLiteral("End: 00:00:02.000"));
    QCOMPARE(strip.bottomText(1), QStringLiteral("Part: 2"));
    // The bottom text also appears in the item's own text.
    QVERIFY(strip.item(1)->text().contains(QStringLiteral("Part: 2")));
    QCOMPARE(strip.topText(0), QString());
    // Images are stored at full size; only the display is a thumbnail.
    QCOMPARE(strip.image(1).size(), QSize(320, 240)); // kept unscaled

    strip.setImage(0, solid(64, 48, Qt::yellow));
    QCOMPARE(strip.image(0).pixelColor(0, 0), QColor(Qt::yellow));
    // Removing index 1 shifts the blue image down to index 1. An index past the end gives a null
    // image.
    strip.removeImage(1);
    QCOMPARE(strip.imageCount(), 2);
    QCOMPARE(strip.image(1).pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(strip.image(7), QImage());

    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QSignalSpy sel(&strip, &ThumbnailStrip::imageSelected);
    const QRect r1 = strip.visualItemRect(strip.item(1));
    // A right click also selects the item, emits imageSelected with its index, and updates
    // selectedIndex.
    QTest::mouseClick(strip.viewport(), Qt::RightButton, {}, r1.center());
    QCOMPARE(sel.count(), 1);
    QCOMPARE(sel.at(0).at(0).toInt(), 1);
    QCOMPARE(strip.selectedIndex(), 1);
}

void TestControls::radioGroupIndexRules()
{
    RadioGroup g(QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 3);
    // The group starts with no selection (−1). An index past the last item is clamped to the last
    // one (9 becomes 2), and −1 clears the selection again.
    QCOMPARE(g.itemIndex(), -1);
    g.setItemIndex(1);
    QCOMPARE(g.itemIndex(), 1);
    g.setItemIndex(9);
    QCOMPARE(g.itemIndex(), 2);
    g.setItemIndex(-1);
    QCOMPARE(g.itemIndex(), -1);
    QSignalSpy spy(&g, &RadioGroup::clicked);
    g.clickItem(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
}

void TestControls::colorButtonSignals()
{
    ColorButton b;
    // The default colour is yellow. Setting the same colour emits nothing; a new one emits once
    // and repaints the icon in that colour.
    QCOMPARE(b.color(), QColor(Qt::yellow));
    QSignalSpy spy(&b, &ColorButton::colorChanged);
    b.setColor(Qt::yellow);
    QCOMPARE(spy.count(), 0);
    b.setColor(QColor(10, 20, 30));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(b.icon().pixmap(b.iconSize()).toImage().pixelColor(5, 5), QColor(10, 20, 30));
}

// Creates the application object and runs each private slot of TestControls in turn.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
