// The picture viewer: the picture shown, the right-click menu, saving by extension with clear
// messages when that is not possible, the print drawing, Escape.

#include "ScriptedPrompt.h"
#include "common/ProgramValues.h"
#include "helpwindows/PictureView.h"
#include "helpwindows/TPicture_Form.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Four coloured quarters, so a save that mixes up rows, columns or channels shows.
QImage testPicture()
{
    // The 64x48 image splits at x=32 and y=24 into four 32x24 quarters: red top left, green top
    // right, blue bottom left, yellow bottom right. Each point sampled in saves lies at least 8
    // pixels inside one quarter, so softened borders in a JPEG do not reach it.
    QImage img(64, 48, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, 32, 24, QColor(255, 0, 0));
    p.fillRect(32, 0, 32, 24, QColor(0, 255, 0));
    p.fillRect(0, 24, 32, 24, QColor(0, 0, 255));
    p.fillRect(32, 24, 32, 24, QColor(255, 255, 0));
    return img;
}

// Only red, green and blue are compared, each within the tolerance; alpha is ignored. With
// tolerance 0 every channel must match exactly, as PNG and BMP must; 40 allows JPEG's lossy drift.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestPictureForm : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before every test function and every data row. Each row therefore gets an
    // empty temporary folder and a fresh ScriptedPrompt, so counts such as prompt.shown.size()
    // start at zero.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        prompt = ScriptedPrompt{};
    }

    void window();
    void formatByExtension_data();
    void formatByExtension();
    void saves_data();
    void saves();
    void refusesUnknownExtensions_data();
    void refusesUnknownExtensions();
    void unwritableTarget_data();
    void unwritableTarget();
    void nothingToSave();
    void saveDialogAndReplaceQuestion_data();
    void saveDialogAndReplaceQuestion();
    void rightClickMenuBelowMouse();
    void leftClickDoesNothing();
    void printDrawing();
    void printPreviewOpens();
    void fitsLargePictures();
    void escapeCloses();

private:
    // Held by pointer so init can replace it for each row.
    std::unique_ptr<QTemporaryDir> dir;
    vidmaro::ProgramValues values;
    ScriptedPrompt prompt;
    // Declared after values and prompt, so both exist before ctx is built from them. init assigns
    // prompt in place and never replaces the object that ctx was given.
    vidmaro::AppContext ctx{values, prompt, {}};
};

void TestPictureForm::window()
{
    TPicture_Form form(ctx);
    QCOMPARE(form.windowTitle(), QString("Picture_Form"));
    QCOMPARE(form.size(), QSize(984, 582));
    QCOMPARE(form.ImageEnView1->toolTip(), QString("rechts Klick für Menü"));
    QCOMPARE(form.ImageEnView1->cursor().shape(), Qt::PointingHandCursor);
    // A dark grey background; fitsLargePictures expects the same colour around a picture that does
    // not fill the view.
    QCOMPARE(form.ImageEnView1->palette().color(QPalette::Window), QColor(0x38, 0x38, 0x38));
    // Exactly two entries, Save1 and Print1, checked by text and icon below.
    QCOMPARE(form.AdvPopupMenu1->actions().size(), 2);
    QCOMPARE(form.Save1->text(), QString("Bild Speichern"));
    QCOMPARE(form.Print1->text(), QString("Bild drucken"));
    QVERIFY(!form.Save1->icon().isNull());
    QVERIFY(!form.Print1->icon().isNull());
    // The viewer keeps the picture it was given.
    const QImage pic = testPicture();
    form.SetPicture(pic);
    // QImage equality compares size, format and pixels, so the form must hand back the same
    // picture.
    QCOMPARE(form.Picture(), pic);
}

// Only the last suffix decides, in any case. Dots in folder names and an earlier ".png" are not
// taken as the extension, and anything but png, jpg, jpeg or bmp gives an empty format.
void TestPictureForm::formatByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << "a.png" << QByteArray("png");
    QTest::newRow("PNG upper") << "A.PNG" << QByteArray("png");
    // Both jpg and jpeg map to the one format name "jpeg".
    QTest::newRow("jpg") << "a.jpg" << QByteArray("jpeg");
    QTest::newRow("jpeg") << "a.JPEG" << QByteArray("jpeg");
    QTest::newRow("bmp") << "a.bmp" << QByteArray("bmp");
    QTest::newRow("dots in folder") << "/tmp/my.pictures/shot" << QByteArray();
    QTest::newRow("double extension") << "shot.png.txt" << QByteArray();
    QTest::newRow("gif") << "a.gif" << QByteArray();
    QTest::newRow("none") << "picture" << QByteArray();
}

void TestPictureForm::formatByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    // formatForFileName is static and needs no form.
    QCOMPARE(TPicture_Form::formatForFileName(name), format);
}

void TestPictureForm::saves_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("png") << "bild.png" << QByteArray("png") << 0;
    // JPEG is lossy, so each sampled channel may drift by up to 40; the PNG and BMP rows demand
    // exact pixels.
    QTest::newRow("jpg") << "bild.jpg" << QByteArray("jpeg") << 40;
    QTest::newRow("JPEG upper") << "BILD.JPEG" << QByteArray("jpeg") << 40;
    QTest::newRow("bmp") << "bild.bmp" << QByteArray("bmp") << 0;
    // Spaces, quotes, shell characters and umlauts must survive as part of an ordinary file name.
    QTest::newRow("awkward name") << "Bild mit 'Quote' $(x); äöü.png" << QByteArray("png") << 0;
}

void TestPictureForm::saves()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, written);
    QFETCH(int, tolerance);
    TPicture_Form form(ctx);
    const QImage pic = testPicture();
    form.SetPicture(pic);
    const QString path = dir->filePath(name);
    QVERIFY(form.SavePicture(path));
    // A successful save shows no message at all; on failure the joined texts of any messages are
    // printed.
    QVERIFY2(prompt.shown.isEmpty(), qPrintable(prompt.texts().join('|')));

    // The file's content says what it is, whatever its name says.
    QImageReader reader(path);
    // With this set, the reader judges by the bytes and not the suffix. BILD.JPEG must therefore
    // really hold JPEG data for the format to read "jpeg".
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), written);
    const QImage back = reader.read();
    QCOMPARE(back.size(), pic.size());
    for (const QPoint p : {QPoint(8, 8), QPoint(56, 8), QPoint(8, 40), QPoint(56, 40)})
        QVERIFY2(near(back.pixel(p), pic.pixel(p), tolerance),
                 qPrintable(QString::number(back.pixel(p), 16)));
}

// tiff is refused even though the name has an extension; a name with no extension gets its own
// reason.
void TestPictureForm::refusesUnknownExtensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("gif") << "bild.gif"
                         << "Im Format \"gif\" kann das Bild nicht gespeichert werden.";
    QTest::newRow("tiff") << "bild.tiff"
                          << "Im Format \"tiff\" kann das Bild nicht gespeichert werden.";
    QTest::newRow("none") << "bild"
                          << "Der Dateiname hat keine Endung.";
}

void TestPictureForm::refusesUnknownExtensions()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    TPicture_Form form(ctx);
    form.SetPicture(testPicture());
    const QString path = dir->filePath(name);
    // A refused extension returns false before any file is created, and it shows exactly one
    // warning.
    QVERIFY(!form.SavePicture(path));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(prompt.shown[0].kind, ScriptedPrompt::Warning);
    const QString text = prompt.shown[0].text;
    // The text opens with a fixed heading and the path in native separators, then gives the
    // reason, then the hint listing the allowed extensions.
    QVERIFY2(text.startsWith("Das Bild wurde nicht gespeichert:\n" + QDir::toNativeSeparators(path)),
             qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(text.contains("Bitte die Endung .png, .jpg oder .bmp wählen."), qPrintable(text));
}

void TestPictureForm::unwritableTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("name is a folder") << "folder";
}

// Here the extension is accepted and the write itself fails: the parent folders are missing, or a
// folder already holds the target name.
void TestPictureForm::unwritableTarget()
{
    QFETCH(QString, kind);
    TPicture_Form form(ctx);
    form.SetPicture(testPicture());
    QString path;
    if (kind == "missing") {
        path = dir->filePath("gibt/es/nicht/bild.png");
    } else {
        path = dir->filePath("ordner.png");
        // A folder named like a PNG file, so only the write can fail, not the extension check.
        QVERIFY(QDir(dir->path()).mkdir("ordner.png"));
    }
    QVERIFY(!form.SavePicture(path));
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(prompt.shown[0].kind, ScriptedPrompt::Warning);
    const QString text = prompt.shown[0].text;
    // This heading differs from the one for a refused extension, and a blank line separates the
    // path from the reason.
    QVERIFY2(text.startsWith("Das Bild konnte nicht gespeichert werden:\n" + QDir::toNativeSeparators(path) +
                             "\n\n"),
             qPrintable(text));
    // The reason follows the name.
    QVERIFY2(text.size() > QString("Das Bild konnte nicht gespeichert werden:\n\n\n").size() + path.size(),
             qPrintable(text));
    // The failed save must leave the existing folder in place.
    if (kind == "folder")
        QVERIFY(QFileInfo(path).isDir());
}

// No SetPicture call, so the form has nothing to save; exactly one message appears and no file is
// created.
void TestPictureForm::nothingToSave()
{
    TPicture_Form form(ctx);
    const QString path = dir->filePath("leer.png");
    QVERIFY(!form.SavePicture(path));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(prompt.texts(), QStringList({"Es ist kein Bild vorhanden, das gespeichert werden kann."}));
}

// For a new file no question is asked, so the answer is unused. For an existing file the answer
// decides whether it is replaced.
void TestPictureForm::saveDialogAndReplaceQuestion_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("new file") << false << false << true;
    QTest::newRow("existing, keep") << true << false << false;
    QTest::newRow("existing, replace") << true << true << true;
}

void TestPictureForm::saveDialogAndReplaceQuestion()
{
    QFETCH(bool, exists);
    QFETCH(bool, answer);
    QFETCH(bool, replaced);
    TPicture_Form form(ctx);
    form.SetPicture(testPicture());
    // A non-native dialog is a Qt widget, so the timer below can see it visible and drive it.
    form.SaveImageEnDialog1->setOption(QFileDialog::DontUseNativeDialog);
    const QString path = dir->filePath("ziel.jpg");
    const QByteArray old = "old content";
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // The one queued answer is for the replace question; a new file leaves it unused.
    prompt.answers = {answer};
    bool dialogSeen = false;
    // A zero-delay timer fires at the first event-loop turn after Save1Click starts. dialogSeen is
    // true only if the file dialog is showing by then, and the lambda then picks the target and
    // accepts.
    QTimer::singleShot(0, &form, [&] {
        QFileDialog *dlg = form.SaveImageEnDialog1;
        dialogSeen = dlg->isVisible();
        dlg->setDirectory(dir->path());
        dlg->selectFile(path);
        // Called through QDialog, where accept is public. Being virtual, it still runs the file
        // dialog's own accept.
        static_cast<QDialog *>(dlg)->accept();
    });
    form.Save1Click();
    QVERIFY(dialogSeen);
    QCOMPARE(prompt.shown.size(), exists ? 1 : 0);
    if (exists) {
        QCOMPARE(prompt.shown[0].kind, ScriptedPrompt::Question);
        QVERIFY(prompt.shown[0].text.contains(QDir::toNativeSeparators(path)));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    // The kept file still holds "old content". A replaced or new file holds image bytes, which
    // differ from it.
    QCOMPARE(content != old, replaced);
    if (replaced) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // The .jpg target is written as JPEG data.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
    }
}

void TestPictureForm::rightClickMenuBelowMouse()
{
    TPicture_Form form(ctx);
    form.SetPicture(testPicture());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QPoint at(120, 80);
    // The menu must open on the press, before any release.
    QTest::mousePress(form.ImageEnView1, Qt::RightButton, {}, at);
    QTRY_VERIFY(form.AdvPopupMenu1->isVisible());
    // The menu's top left corner sits 10 pixels below the pressed point, in screen coordinates.
    QCOMPARE(form.AdvPopupMenu1->pos(), form.ImageEnView1->mapToGlobal(at) + QPoint(0, 10));
    // Closed before the release so no open menu outlives the test.
    form.AdvPopupMenu1->close();
    QTest::mouseRelease(form.ImageEnView1, Qt::RightButton, {}, at);
    form.hide();
}

void TestPictureForm::leftClickDoesNothing()
{
    TPicture_Form form(ctx);
    form.SetPicture(testPicture());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A left click must open no menu, must not close the form and must show no message.
    QTest::mouseClick(form.ImageEnView1, Qt::LeftButton, {}, QPoint(100, 100));
    QCoreApplication::processEvents();
    QVERIFY(!form.AdvPopupMenu1->isVisible());
    QVERIFY(form.isVisible());
    QVERIFY(prompt.shown.isEmpty());
    form.hide();
}

// paintPicture is static, so the drawing is tested on a plain image standing in for the page.
void TestPictureForm::printDrawing()
{
    // A wide picture on a square page: full width, proportions kept, at the top.
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(QColor(200, 0, 0));
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        TPicture_Form::paintPicture(p, page.rect(), wide);
    }
    // 200x100 scaled into 100x100 gives a factor of 0.5 and so a 100x50 picture on rows 0 to 49.
    // y=10 and y=45 are red, y=60 is white, and (2,2) being red shows it starts at the left edge.
    QCOMPARE(QColor(page.pixel(50, 10)), QColor(200, 0, 0));
    QCOMPARE(QColor(page.pixel(50, 45)), QColor(200, 0, 0));
    QCOMPARE(QColor(page.pixel(50, 60)), QColor(Qt::white));
    QCOMPARE(QColor(page.pixel(2, 2)), QColor(200, 0, 0));
    // A tall one: full height, centred across.
    QImage tall(50, 100, QImage::Format_RGB32);
    tall.fill(QColor(0, 0, 200));
    page.fill(Qt::white);
    {
        QPainter p(&page);
        TPicture_Form::paintPicture(p, page.rect(), tall);
    }
    // 50x100 fits at factor 1 into x 25 to 74. x=50 is blue, while x=10 and x=90 lie in the white
    // margins either side.
    QCOMPARE(QColor(page.pixel(50, 90)), QColor(0, 0, 200));
    QCOMPARE(QColor(page.pixel(10, 50)), QColor(Qt::white));
    QCOMPARE(QColor(page.pixel(90, 50)), QColor(Qt::white));
}

void TestPictureForm::printPreviewOpens()
{
    TPicture_Form form(ctx);
    form.SetPicture(testPicture());
    bool seen = false;
    // Starts true, so only a preview the lambda actually found can make it false.
    bool maximized = true;
    // Finds the visible print preview among the top-level widgets, records whether it is maximized
    // and rejects it so Print1Click can return.
    QTimer::singleShot(0, &form, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dlg = qobject_cast<QPrintPreviewDialog *>(w); dlg && dlg->isVisible()) {
                seen = true;
                maximized = dlg->isMaximized();
                dlg->reject();
            }
        }
    });
    form.Print1Click();
    QVERIFY(seen);
    QVERIFY(!maximized);
    QVERIFY(prompt.shown.isEmpty());

    // Without a picture, printing shows only this message.
    TPicture_Form empty(ctx);
    empty.Print1Click();
    QCOMPARE(prompt.texts(), QStringList({"Es ist kein Bild vorhanden, das gedruckt werden kann."}));
}

void TestPictureForm::fitsLargePictures()
{
    // The form's own size.
    const QRect area(0, 0, 984, 582);
    // Larger than the view: shrunk to fit, proportions kept, centred.
    const QRect big = vidmaro::PictureView::fitRect(QSize(1920, 1080), area);
    // 1920x1080 into 984x582: width needs 984/1920 = 0.5125 and height 582/1080 ≈ 0.539. The
    // smaller factor wins, giving 984 wide and 1080 × 0.5125 = 553.5 high, so 554 within one pixel
    // for rounding.
    QCOMPARE(big.width(), 984);
    QVERIFY(std::abs(big.height() - 554) <= 1);
    QCOMPARE(big.center().y(), area.center().y());
    // Smaller: shown at its own size, centred.
    const QRect small = vidmaro::PictureView::fitRect(QSize(320, 240), area);
    // A picture smaller than the area is not enlarged.
    QCOMPARE(small.size(), QSize(320, 240));
    QCOMPARE(small.center(), area.center());

    // And on screen: a red picture larger than the view fills its width.
    TPicture_Form form(ctx);
    QImage red(1920, 1080, QImage::Format_RGB32);
    red.fill(Qt::red);
    form.SetPicture(red);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.ImageEnView1->grab().toImage();
    const int midY = shot.height() / 2;
    QCOMPARE(QColor(shot.pixel(2, midY)), QColor(Qt::red));
    QCOMPARE(QColor(shot.pixel(shot.width() - 3, midY)), QColor(Qt::red));
    // The picture is shorter than the view, so the background colour shows above it at the top
    // centre.
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 2)), QColor(0x38, 0x38, 0x38));
    form.hide();
}

void TestPictureForm::escapeCloses()
{
    TPicture_Form form(ctx);
    form.SetPicture(testPicture());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Escape rejects the dialog, which hides it and sets the result to Rejected.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    // The picture stays for the next showing.
    QCOMPARE(form.Picture(), testPicture());
}

QTEST_MAIN(TestPictureForm)
#include "tst_pictureform.moc"
