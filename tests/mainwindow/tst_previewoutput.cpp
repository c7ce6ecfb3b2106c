// The edit window's preview is the output: the picture settings as the output applies them,
// the text and the watermark where the output has them and at their size there, effects shown
// as soon as the window opens. Preview and converted frame are compared through the real
// windows and real runs: a 320x240 source scaled to 640x480, and a table of sources (1280x720,
// 854x480, 640x480, a portrait clip) with the text in each of its places, a half-transparent
// logo in each corner and picture effects, the preview as the screen shows it against a frame
// of the output.

#include "MediaProbe.h"
#include "TestMedia.h"
#include "controls/ColorButton.h"
#include "controls/LayeredPictureView.h"
#include "controls/RadioGroup.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

using namespace vidmaro;

namespace {

// 2 s of one flat colour, 320x240 at 10 fps.
QString flatSource()
{
    return testmedia::fixture(QStringLiteral("preview_flat.mp4"),
                              {"-f", "lavfi", "-i", "color=c=0x3070b0:s=320x240:r=10:d=2", "-c:v", "libx264",
                               "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

struct Session {
    jobtest::Program p;
    TfrmConverter *w = nullptr;
    TfrmOption *edit = nullptr;
    TParam_Form *param = nullptr;
    TFFDecoder decoder;
    QString out;

    bool open(const QString &src)
    {
        w = p.w;
        edit = p.startup->ctx.windows.optionForm;
        param = p.startup->ctx.windows.paramForm;
        out = p.dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        w->edtOutPath_Dir->setText(out);
        w->Overwrite_CheckBox->setChecked(true);
        param->cboFrameSize->setCurrentIndex(6); // "640x480 - TV"
        if (!decoder.LoadFile(src))
            return false;
        edit->resize(1064, 700);
        edit->show();
        if (!QTest::qWaitForWindowExposed(edit))
            return false;
        edit->SetDecoder(&decoder);
        edit->New = true;
        edit->FormShow();
        edit->FormActivate();
        return true;
    }

    // Converts the whole source in the start command; the output file, or empty.
    QString run(const QString &src, qint64 end = 2000000)
    {
        edit->hide();
        decoder.CloseFile();
        jobtest::setSegments(*p.startup, {{src, 0, end}});
        jobtest::setThreadMode(*p.startup, false, 1);
        w->btnStartxClick();
        if (w->FOutFileList.size() != 1 || !w->FOutFileList[0].Produced)
            return {};
        return w->FOutFileList[0].FileName;
    }
};

// Bounding box of the pixels close to yellow.
QRect yellowBox(const QImage &img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 190 && c.green() > 190 && c.blue() < 90)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

void saveShot(const QImage &img, const QString &name)
{
    // For looking at the pictures by eye: VIDMARO_SHOTS=folder.
    const QString dir = qEnvironmentVariable("VIDMARO_SHOTS");
    if (!dir.isEmpty())
        img.save(dir + QLatin1Char('/') + name);
}

// 1 s of a still picture, magenta on the left and cyan on the right, at 10 fps. The colours
// meet at a multiple of 16 pixels, so the picture's chroma is flat up to both edges.
QString twoColourSource(QSize size, const QString &extension)
{
    const QString name =
        QStringLiteral("preview_%1x%2.%3").arg(size.width()).arg(size.height()).arg(extension);
    const int split = size.width() / 2 / 16 * 16;
    const QString graph =
        QStringLiteral("color=c=magenta:s=%1x%2:r=10:d=1[a];color=c=cyan:s=%3x%2:r=10:d=1[b];"
                       "[a][b]overlay=%4:0")
            .arg(size.width())
            .arg(size.height())
            .arg(size.width() - split)
            .arg(split);
    return testmedia::fixture(
        name, {"-filter_complex", graph, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

// A logo as users make them: an opaque white frame of 4 pixels around a half-transparent red
// inside.
QString logoPicture(QSize size)
{
    const QString path =
        QDir(testmedia::dataDir())
            .absoluteFilePath(QStringLiteral("logo_%1x%2.png").arg(size.width()).arg(size.height()));
    QImage logo(size, QImage::Format_ARGB32);
    logo.fill(QColor(255, 255, 255));
    QPainter p(&logo);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(QPoint(4, 4), size - QSize(8, 8)), QColor(255, 0, 0, 128));
    p.end();
    return logo.save(path) ? path : QString();
}

// What the user sees of the preview: the view's picture as it is on the screen, the dark
// surroundings cut away.
QImage previewShot(TfrmOption *edit)
{
    LayeredPictureView *view = edit->ImageEnView1;
    const QImage screen = view->viewport()->grab().toImage();
    const QRect shown = view->viewportTransform().mapRect(view->sceneRect()).toRect();
    return screen.copy(shown.intersected(screen.rect()));
}

bool yellowish(QRgb c)
{
    return qRed(c) > 170 && qGreen(c) > 170 && qBlue(c) < 110;
}
bool whitish(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}
QRect boxOf(const QImage &img, bool (*match)(QRgb))
{
    QRect box;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (match(line[x]))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// Mean colour of a small square around p.
QColor meanAround(const QImage &img, QPoint p, int radius = 3)
{
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = p.y() - radius; y <= p.y() + radius; ++y)
        for (int x = p.x() - radius; x <= p.x() + radius; ++x)
            if (img.rect().contains(x, y)) {
                const QRgb c = img.pixel(x, y);
                r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
            }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

int colourDistance(const QColor &a, const QColor &b)
{
    return std::max({qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())});
}

// Mean colour of column x over the rows outside `skip`.
QColor columnMean(const QImage &img, int x, const QList<QRect> &skip)
{
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < img.height(); ++y) {
        bool skipped = false;
        for (const QRect &s : skip)
            skipped = skipped || s.adjusted(-4, -4, 4, 4).contains(x, y);
        if (skipped)
            continue;
        const QRgb c = img.pixel(x, y);
        r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
    }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

QString boxText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

enum Effect { NoEffect, MirrorH, MirrorV, NegateBright, Rotate180 };

} // namespace

class TestPreviewOutput : public QObject {
    Q_OBJECT
private slots:
    void negativeAndBrightness();
    void centredTextAtSize60();
    void previewIsTheOutput_data();
    void previewIsTheOutput();
};

void TestPreviewOutput::negativeAndBrightness()
{
    const QString src = flatSource();
    QVERIFY(!src.isEmpty());
    Session s;
    QVERIFY(s.open(src));
    const QColor decoded = s.edit->ImageEnView1->picture().pixelColor(160, 120);
    s.edit->chkNegate->click();
    s.edit->chkBrightness->click();
    s.edit->Bright_AdvTrackBar->setValue(22);
    const QColor preview = s.edit->ImageEnView1->picture().pixelColor(160, 120);
    QVERIFY(preview != decoded);

    // Opening the window again shows the ticked effects at once.
    s.edit->hide();
    s.edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.edit));
    const QColor reopened = s.edit->ImageEnView1->picture().pixelColor(160, 120);
    QCOMPARE(reopened, preview);
    saveShot(s.edit->grab().toImage(), QStringLiteral("edit_negative_brightness.png"));

    const QString output = s.run(src);
    QVERIFY2(!output.isEmpty(), qPrintable(s.p.prompt.texts().join('|')));
    const QImage frame = mediatest::frameAt(output, 0.5);
    QCOMPARE(frame.size(), QSize(640, 480));
    const QColor converted = frame.pixelColor(320, 240);
    const int diff =
        std::max({qAbs(converted.red() - preview.red()), qAbs(converted.green() - preview.green()),
                  qAbs(converted.blue() - preview.blue())});
    QVERIFY2(diff <= 12, qPrintable(QStringLiteral("preview %1, output %2, decoded %3")
                                        .arg(preview.name(), converted.name(), decoded.name())));
}

void TestPreviewOutput::centredTextAtSize60()
{
    const QString src = flatSource();
    QVERIFY(!src.isEmpty());
    Session s;
    QVERIFY(s.open(src));
    TfrmOption *e = s.edit;
    e->TextLayer_Font->setEditText(QStringLiteral("DejaVu Sans"));
    e->My_TextEdit->setText(QStringLiteral("Hallo"));
    e->TextLayer_Fontsize->setValue(60);
    e->Text_ColorButton->setColor(QColor(255, 255, 0));
    e->TextPosition->setItemIndex(2); // mittig
    e->VideoOutputHook_CheckBox->click();
    QVERIFY(e->ImageEnView1->hasTextLayer());
    // The preview is the 640x480 output frame, where 60 points are 80 pixels.
    QCOMPARE(e->ImageEnView1->picture().size(), QSize(640, 480));
    QCOMPARE(e->ImageEnView1->layerFont().pixelSize(), 80);
    const QPoint pos = e->ImageEnView1->layerPos();
    const QSize layer = e->ImageEnView1->layerSize();
    QVERIFY(pos.x() >= 0 && pos.x() + layer.width() <= 640);
    const QPointF previewCentre((pos.x() + layer.width() / 2.0) / 640,
                                (pos.y() + layer.height() / 2.0) / 480);
    saveShot(e->grab().toImage(), QStringLiteral("edit_text60.png"));

    const QString output = s.run(src);
    QVERIFY2(!output.isEmpty(), qPrintable(s.p.prompt.texts().join('|')));
    const QImage frame = mediatest::frameAt(output, 0.5);
    saveShot(frame, QStringLiteral("output_text60.png"));
    QCOMPARE(frame.size(), QSize(640, 480));
    const QRect ink = yellowBox(frame);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(ink.left() > 0 && ink.right() < 639, "the whole text is inside the frame");
    const QPointF outputCentre(ink.center().x() / 640.0, ink.center().y() / 480.0);
    QVERIFY2(qAbs(outputCentre.x() - 0.5) < 0.02, qPrintable(QString::number(outputCentre.x())));
    QVERIFY2(qAbs(outputCentre.y() - 0.5) < 0.04, qPrintable(QString::number(outputCentre.y())));
    QVERIFY2(qAbs(previewCentre.x() - outputCentre.x()) < 0.03,
             qPrintable(QStringLiteral("%1 vs %2").arg(previewCentre.x()).arg(outputCentre.x())));
    QVERIFY2(qAbs(previewCentre.y() - outputCentre.y()) < 0.05,
             qPrintable(QStringLiteral("%1 vs %2").arg(previewCentre.y()).arg(outputCentre.y())));
    // The same share of the picture's width in both.
    const double previewShare = layer.width() / 640.0, outputShare = ink.width() / 640.0;
    QVERIFY2(qAbs(previewShare - outputShare) < 0.06,
             qPrintable(QStringLiteral("%1 vs %2").arg(previewShare).arg(outputShare)));
}

void TestPreviewOutput::previewIsTheOutput_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QString>("container");
    QTest::addColumn<int>("format");    // grpFormats item
    QTest::addColumn<int>("frameSize"); // cboFrameSize item
    QTest::addColumn<int>("textPlace"); // TextPosition item
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("logoPlace"); // WatermarkPosition item
    QTest::addColumn<QSize>("logo");
    QTest::addColumn<int>("effect");
    const int mp4 = 8, mkv = 6, avi = 3;
    const int quelle = 0, hd960 = 3, hd720 = 4, dvd = 5, tv = 6;
    // The text in each of its places and the logo in each corner, over the sizes users have.
    // The MP4 preset "HD 720p 1280x960" stretches a 1280x720 picture to 4:3.
    QTest::newRow("1280x720 MP4 1280x960, text re_unten, logo re oben")
        << QSize(1280, 720) << "mp4" << mp4 << hd960 << int(kTextReUnten) << 30 << int(WatermarkTopRight)
        << QSize(200, 100) << int(NoEffect);
    QTest::newRow("1280x720 MP4 720p mirrored, text li_oben, logo li unten")
        << QSize(1280, 720) << "mp4" << mp4 << hd720 << int(kTextLiOben) << 30 << int(WatermarkBottomLeft)
        << QSize(200, 100) << int(MirrorH);
    QTest::newRow("854x480 MKV, text re_oben, logo li oben")
        << QSize(854, 480) << "mkv" << mkv << quelle << int(kTextReOben) << 20 << int(WatermarkTopLeft)
        << QSize(160, 80) << int(NoEffect);
    QTest::newRow("854x480 MKV mirrored, text mittig, logo re unten")
        << QSize(854, 480) << "mkv" << mkv << quelle << int(kTextMittig) << 20 << int(WatermarkBottomRight)
        << QSize(160, 80) << int(MirrorH);
    QTest::newRow("640x480 to MP4 720p, negative and brighter, text li_ unten, logo re oben")
        << QSize(640, 480) << "mp4" << mp4 << hd720 << int(kTextLiUnten) << 30 << int(WatermarkTopRight)
        << QSize(200, 100) << int(NegateBright);
    QTest::newRow("640x480 to AVI 720x576 upside down, text variabel, logo 400x200 li oben")
        << QSize(640, 480) << "mp4" << avi << dvd << int(kTextVariabel) << 20 << int(WatermarkTopLeft)
        << QSize(400, 200) << int(MirrorV);
    QTest::newRow("portrait 360x640 MKV, text li_oben, logo mittig")
        << QSize(360, 640) << "mp4" << mkv << quelle << int(kTextLiOben) << 12 << int(WatermarkCenter)
        << QSize(100, 50) << int(NoEffect);
    QTest::newRow("portrait 360x640 to MP4 640x480 turned, text re_unten, logo li unten")
        << QSize(360, 640) << "mp4" << mp4 << tv << int(kTextReUnten) << 20 << int(WatermarkBottomLeft)
        << QSize(100, 50) << int(Rotate180);
}

// The preview as the user sees it, scaled to the output's size, against a frame of the real
// output: text and logo at the same place and size (within 2 % of the width), the same colours
// (within 12 per channel) on the logo, the picture and its edges.
void TestPreviewOutput::previewIsTheOutput()
{
    QFETCH(QSize, source);
    QFETCH(QString, container);
    QFETCH(int, format);
    QFETCH(int, frameSize);
    QFETCH(int, textPlace);
    QFETCH(int, points);
    QFETCH(int, logoPlace);
    QFETCH(QSize, logo);
    QFETCH(int, effect);
    const QString src = twoColourSource(source, container);
    const QString png = logoPicture(logo);
    QVERIFY(!src.isEmpty() && !png.isEmpty());

    Session s;
    QVERIFY(s.open(src));
    s.param->grpFormats->setItemIndex(format);
    s.param->cboFrameSize->setCurrentIndex(frameSize);
    TfrmOption *e = s.edit;
    switch (effect) {
    case MirrorH:
        e->chkHoriFlip->click();
        break;
    case MirrorV:
        e->chkVertFlip->click();
        break;
    case NegateBright:
        e->chkNegate->click();
        e->chkBrightness->click();
        e->Bright_AdvTrackBar->setValue(15);
        break;
    case Rotate180:
        e->chkRotate->click();
        e->edtRotate->setText(QStringLiteral("180"));
        e->edtRotateKeyUp();
        break;
    default:
        break;
    }
    e->Watermark_FileName->setText(png);
    e->WatermarkPosition->clickItem(logoPlace);
    e->TextLayer_Font->setEditText(QStringLiteral("DejaVu Sans"));
    e->My_TextEdit->setText(QStringLiteral("Sommer am See 2024"));
    e->TextLayer_Fontsize->setValue(points);
    e->Text_ColorButton->setColor(QColor(255, 255, 0));
    if (textPlace == kTextVariabel) {
        const QSize out = outputFrameSize(e->GatherOptionSnapshot());
        s.p.values().TextPosX = out.width() * 3 / 10;
        s.p.values().TextPosY = out.height() * 6 / 10;
    }
    e->TextPosition->clickItem(textPlace);
    e->VideoOutputHook_CheckBox->click();
    QCoreApplication::processEvents();
    // As the user sees it before converting.
    const QImage screen = previewShot(e);
    const QImage picture = e->ImageEnView1->picture().convertToFormat(QImage::Format_ARGB32);

    const QString output = s.run(src, 1000000);
    QVERIFY2(!output.isEmpty(), qPrintable(s.p.prompt.texts().join('|')));
    const QImage frame = mediatest::frameAt(output, 0.05);
    QVERIFY(!frame.isNull());
    const QImage preview = screen.scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    QString tag = QString::fromLatin1(QTest::currentDataTag());
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    saveShot(preview, tag + QStringLiteral("_preview.png"));
    saveShot(frame, tag + QStringLiteral("_output.png"));

    const int W = frame.width();
    const double slack = 0.02 * W;
    const auto near = [slack](const QRect &a, const QRect &b) {
        return qAbs(a.left() - b.left()) <= slack && qAbs(a.top() - b.top()) <= slack &&
               qAbs(a.right() - b.right()) <= slack && qAbs(a.bottom() - b.bottom()) <= slack;
    };
    const QRect textOut = boxOf(frame, yellowish), textPre = boxOf(preview, yellowish);
    const QRect logoOut = boxOf(frame, whitish), logoPre = boxOf(preview, whitish);
    qInfo("output %dx%d  text: output %s, preview %s  logo: output %s, preview %s", W, frame.height(),
          qPrintable(boxText(textOut)), qPrintable(boxText(textPre)), qPrintable(boxText(logoOut)),
          qPrintable(boxText(logoPre)));
    QVERIFY(!textOut.isEmpty() && !logoOut.isEmpty());
    QVERIFY2(near(textPre, textOut), "the text stands where and as large as in the output");
    QVERIFY2(near(logoPre, logoOut), "the logo stands where and as large as in the output");

    // The logo's half-transparent inside, at both of its ends (over either colour where it
    // covers both).
    for (const QPoint p : {QPoint(logoOut.left() + 14, logoOut.center().y()),
                           QPoint(logoOut.right() - 14, logoOut.center().y())}) {
        const QColor o = meanAround(frame, p), v = meanAround(preview, p);
        QVERIFY2(colourDistance(o, v) <= 12, qPrintable(QStringLiteral("logo at %1,%2: output %3, preview %4")
                                                            .arg(p.x())
                                                            .arg(p.y())
                                                            .arg(o.name(), v.name())));
    }
    // The picture on both halves, away from text and logo.
    for (const QPoint p :
         {QPoint(W / 4, frame.height() * 45 / 100), QPoint(W * 3 / 4, frame.height() * 45 / 100)}) {
        if (textOut.adjusted(-8, -8, 8, 8).contains(p) || logoOut.adjusted(-8, -8, 8, 8).contains(p))
            continue;
        const QColor o = meanAround(frame, p), v = meanAround(preview, p);
        QVERIFY2(colourDistance(o, v) <= 12,
                 qPrintable(QStringLiteral("picture at %1,%2: output %3, preview %4")
                                .arg(p.x())
                                .arg(p.y())
                                .arg(o.name(), v.name())));
    }
    // Both edges, column by column, on the screen and in the preview's picture itself (at the
    // output's size, without the text layer): no stripe of stray pixels on either side.
    QCOMPARE(picture.size(), frame.size());
    for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, W - 9, W - 8, W - 7, W - 6, W - 5, W - 4, W - 3, W - 2, W - 1}) {
        const QColor o = columnMean(frame, x, {textOut, logoOut});
        const QColor p = columnMean(picture, x, {textOut, logoOut});
        QVERIFY2(
            colourDistance(o, p) <= 12,
            qPrintable(QStringLiteral("column %1: output %2, picture %3").arg(x).arg(o.name(), p.name())));
        if (x < 2 || x > W - 3)
            continue; // the screen blends the outermost pixels with the view's surroundings
        const QColor v = columnMean(preview, x, {textOut, logoOut});
        QVERIFY2(
            colourDistance(o, v) <= 12,
            qPrintable(QStringLiteral("column %1: output %2, screen %3").arg(x).arg(o.name(), v.name())));
    }
}

QTEST_MAIN(TestPreviewOutput)
#include "tst_previewoutput.moc"
