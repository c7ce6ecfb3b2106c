// The edit window's preview shows what the output will show: the picture settings in the
// output's order, the text centred where the output centres it and at the size it has there,
// effects shown as soon as the window opens. Preview and converted frame are compared through
// the real windows and a real run (the output scaled to 640x480 from a 320x240 source).

#include "MediaProbe.h"
#include "TestMedia.h"
#include "controls/ColorButton.h"
#include "controls/LayeredPictureView.h"
#include "controls/RadioGroup.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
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
    QString run(const QString &src)
    {
        edit->hide();
        decoder.CloseFile();
        jobtest::setSegments(*p.startup, {{src, 0, 2000000}});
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

} // namespace

class TestPreviewOutput : public QObject {
    Q_OBJECT
private slots:
    void negativeAndBrightness();
    void centredTextAtSize60();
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
    // 60 points are 80 pixels in the 640x480 output: 40 on the 320x240 preview picture.
    QCOMPARE(e->ImageEnView1->layerFont().pixelSize(), 40);
    const QPoint pos = e->ImageEnView1->layerPos();
    const QSize layer = e->ImageEnView1->layerSize();
    QVERIFY(pos.x() >= 0 && pos.x() + layer.width() <= 320);
    const QPointF previewCentre((pos.x() + layer.width() / 2.0) / 320,
                                (pos.y() + layer.height() / 2.0) / 240);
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
    const double previewShare = layer.width() / 320.0, outputShare = ink.width() / 640.0;
    QVERIFY2(qAbs(previewShare - outputShare) < 0.06,
             qPrintable(QStringLiteral("%1 vs %2").arg(previewShare).arg(outputShare)));
}

QTEST_MAIN(TestPreviewOutput)
#include "tst_previewoutput.moc"
