// The help window: the help text line by line, the program's name, every control it explains
// against the main window's, the help request address, Escape.

#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "common/ProgramValues.h"
#include "helpwindows/THelpForm.h"
#include "mainwindow/TfrmConverter.h"

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QUrlQuery>
#include <QtTest>

// Receives what the help window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed over, in order, so a test can check that exactly one arrived.
    QList<QUrl> urls;
public slots:
    // Must be a slot: setUrlHandler names it by the string "open" and it is invoked through the
    // meta-object system.
    void open(const QUrl &url) { urls << url; }
};

class TestHelpForm : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void memoShowsTheLines();
    void programName();
    void explainedControlsExist_data();
    void explainedControlsExist();
    void window();
    void requestUrl();
    void hostileParts_data();
    void hostileParts();
    void buttonOpensMail();
    void escapeCloses();
    void screenshot();

private:
    // values and prompt are declared before ctx so they are constructed when ctx is built from
    // them; reordering the members would hand ctx unconstructed objects.
    vidmaro::ProgramValues values;
    // Records the prompts the window shows; buttonOpensMail expects none.
    ScriptedPrompt prompt;
    vidmaro::AppContext ctx{values, prompt, {}};
};

// One row per help line, named by its 1-based number, so a failure points at the line.
void TestHelpForm::lines_data()
{
    // Line number, the text without its outer blanks, leading and trailing blanks.
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("leading");
    QTest::addColumn<int>("trailing");
    const QStringList lines = {
        "Vidmaro dient dazu, Videos in andere Formate zu konvertieren, mehrere Videos zu einem Video "
        "zusammen",
        "zu  fügen. Voraussetzung beim zusammen fügen sind gleiche Videoformate, gleiche Framerate, gleiche "
        "Audio "
        "Parameter.",
        "",
        "Play Video: -> Anzeige eines vorhandenen Videos.",
        "",
        "+AddVideo: ->   zu konvertierendes Video in die Liste aufnehmen.",
        "",
        "Bearbeiten: ->   Nach +AddVideo wir ein Formular zur Bearbeitung geöffnet, hier kann man einzelne "
        "Bereiche aus dem Video ausschneiden,",
        "und verschiedene weitere Bearbeitungsmöglichkeiten für das Video sind möglich.",
        "Auch später: ein Video der Liste markieren und Bearbeiten, um die Auswahl vorm konvertieren "
        "nochmals zu "
        "korrigieren.",
        "",
        "Konvertieren: ->   startet das Konvertieren nachdem alle Videos ausgewählt wurden.",
        "",
        "verbinden: ->   ist hier das Häckchen gesetzt werden alle konvertierten Videos am Ende zu einem "
        "verbunden.",
        "loeschen: ->   nach Konvertierung und verbinden Teilvideos löschen.",
        "",
        "Videos_nur_Verbinden: ->  auswählen der Videos zum schnellen verbinden mehrerer Videos ohne "
        "vorherige "
        "Konvertierung.",
        "(gleiche Video und Audio Formate erforderlich)",
        "",
        "Bilder_als_Video: ->   in diesem Formular kann man Bilder zu einem Video(SlideShow) konvertieren.",
        "Auch Ton zumischen und Überblendeffekte sind möglich.",
        "",
        "AuswahlEntfernen: ->   entfernt die markierten Videos aus der Liste",
        "",
        "ListenLöschen: ->   löscht die Liste der ausgewählten Videos",
        "",
        "Einstellungen: ->   sind eher für versierte Anwender erforderlich, am einfachsten unten Links das "
        "Ausgabeformat",
        "und das Ausgabeverzeichnis wählen und fertig.",
        "",
        "FormularStyle: ->  hier kann man das Aussehen des Programmes ändern.",
        "",
        QString(146, QLatin1Char('-')),
    };
    // Blanks around the lines that have them: line number -> leading, trailing.
    const QMap<int, std::pair<int, int>> blanks = {{1, {0, 1}},   {9, {26, 0}}, {10, {26, 0}}, {15, {0, 1}},
                                                   {18, {34, 0}}, {20, {0, 1}}, {21, {28, 0}}, {28, {30, 0}}};
    for (int i = 0; i < lines.size(); ++i) {
        const std::pair<int, int> around = blanks.value(i + 1, {0, 0});
        QTest::addRow("%d", i + 1) << i + 1 << lines[i] << around.first << around.second;
    }
}

void TestHelpForm::lines()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(int, leading);
    QFETCH(int, trailing);
    const QStringList all = THelpForm::helpLines();
    // The count is checked in every row, so an added or lost line fails even when the compared
    // line matches.
    QCOMPARE(all.size(), 32);
    const QString line = all.at(number - 1);
    // The padding is rebuilt around the text, so every blank in the help must match exactly.
    QCOMPARE(line, QString(leading, ' ') + text + QString(trailing, ' '));
}

void TestHelpForm::memoShowsTheLines()
{
    THelpForm form(ctx);
    QStringList shown;
    // Each text block is one line of the memo, so the block list must equal helpLines one for one,
    // empty lines included.
    for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next())
        shown << b.text();
    QCOMPARE(shown, THelpForm::helpLines());
    QVERIFY(form.Memo1->isReadOnly());
    // The memo font is 12 pixels and bold.
    QCOMPARE(form.Memo1->font().pixelSize(), 12);
    QVERIFY(form.Memo1->font().bold());
}

void TestHelpForm::programName()
{
    const QStringList lines = THelpForm::helpLines();
    QVERIFY(lines.first().startsWith(QStringLiteral("Vidmaro ")));
    // The help names only this program; the other name checked here appears in no line in any
    // letter case.
    QVERIFY(lines.filter(QStringLiteral("Ravelinko"), Qt::CaseInsensitive).isEmpty());
    const QUrl url = THelpForm::helpRequestUrl("support@vidmaro.example", "1.06.05");
    // The subject is compared decoded, so the spaces come back as written.
    QCOMPARE(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded),
             QString("Anfrage von Vidmaro v1.06.05"));
}

namespace {
// What the main window shows as captions: its buttons and check boxes, menu entries and labels.
QSet<QString> mainWindowCaptions(QTemporaryDir &folder)
{
    // A full Startup builds the real main window with its program folder in the temporary
    // directory and without showing it.
    ScriptedPrompt prompt;
    vidmaro::StartupOptions options;
    options.programFolder = folder.path() + u'/';
    options.settingsBaseName = QStringLiteral("Vidmaro");
    options.showMainWindow = false;
    vidmaro::Startup startup(prompt, options);
    QWidget *w = startup.mainWindow();
    QSet<QString> captions;
    // Trimmed so captions with surrounding blanks still match the help's names.
    for (const QAbstractButton *b : w->findChildren<QAbstractButton *>())
        captions << b->text().trimmed();
    for (const QAction *a : w->findChildren<QAction *>())
        captions << a->text().trimmed();
    for (const QLabel *l : w->findChildren<QLabel *>())
        captions << l->text().trimmed();
    // Widgets without text would otherwise add an empty caption.
    captions.remove(QString());
    return captions;
}

// The captions the help explains: each entry line starts with one, followed by ": ->".
QStringList explainedCaptions()
{
    // Matches an entry line: a non-blank first character, text without a colon, then a colon, one
    // or more spaces and "->". "Play Video: -> Anzeige" yields "Play Video"; the indented
    // continuation lines and "Auch später: ein Video" do not match.
    static const QRegularExpression entry(QStringLiteral("^(\\S[^:]*): +->"));
    QStringList names;
    for (const QString &line : THelpForm::helpLines()) {
        const QRegularExpressionMatch m = entry.match(line);
        if (m.hasMatch())
            names << m.captured(1);
    }
    return names;
}
} // namespace

// Every control the help explains is one the main window shows, under that caption; the names
// of controls the window does not have are nowhere in the help.
void TestHelpForm::explainedControlsExist_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    // Rows taken from the help itself, each of which the window must show.
    for (const QString &name : explainedCaptions())
        QTest::newRow(qPrintable(name)) << name << true;
    // Names the window does not have; each must be absent from the window and, as a substring,
    // from every help line.
    for (const char *name : {"Korrektur", "+löschen", "+verbinden", "VideosVerbinden", "Bilder2Video",
                             "PlayVideo", "Liste löschen"})
        QTest::addRow("no %s", name) << QString::fromUtf8(name) << false;
}

void TestHelpForm::explainedControlsExist()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    // Static so the main window is built once for all rows and its folder outlives the captions
    // taken from it.
    static QTemporaryDir folder;
    static const QSet<QString> captions = mainWindowCaptions(folder);
    // Guards that collecting captions worked at all, so the "no" rows cannot pass on an empty set.
    QVERIFY(captions.contains(QStringLiteral("Konvertieren")));
    QVERIFY2(captions.contains(name) == exists, qPrintable(name));
    if (!exists)
        QVERIFY2(THelpForm::helpLines().filter(name).isEmpty(), qPrintable(name));
}

void TestHelpForm::window()
{
    THelpForm form(ctx);
    QCOMPARE(form.windowTitle(), QString("Hilfe"));
    QCOMPARE(form.size(), QSize(925, 562));
    QCOMPARE(form.Button1->text(), QString("Hilfe per Anfrage"));
    // The memo covers the whole form and the button sits at fixed coordinates over it.
    QCOMPARE(form.Button1->geometry(), QRect(538, 492, 129, 25));
    QCOMPARE(form.Memo1->geometry(), form.rect());
    // No context-help button in the title bar.
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

void TestHelpForm::requestUrl()
{
    const QUrl url = THelpForm::helpRequestUrl("support@vidmaro.example", "1.06.05");
    // Fully encoded, the spaces become %20 while the colon in "Frage:" stays literal.
    QCOMPARE(
        url.toString(QUrl::FullyEncoded),
        QString("mailto:support@vidmaro.example?subject=Anfrage%20von%20Vidmaro%20v1.06.05&body=Frage:"));
    const QUrlQuery query(url);
    // Exactly two query items, in this order.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<std::pair<QString, QString>>{{"subject", "Anfrage von Vidmaro v1.06.05"},
                                                 {"body", "Frage:"}}));
}

void TestHelpForm::hostileParts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");
    // Addresses containing query, list, escape or blank characters, or lacking a domain or
    // anything at all, must be refused; versions with query separators, a fragment mark or a line
    // break are still accepted, since they end up inside the subject.
    QTest::newRow("plain") << "help.desk+vid@mail.vidmaro.example"
                           << "1.06.05" << true;
    QTest::newRow("extra header in address") << "a@b.example?cc=evil@x.example"
                                             << "1" << false;
    QTest::newRow("second recipient") << "a@b.example,evil@x.example"
                                      << "1" << false;
    QTest::newRow("body in address") << "a@b.example&body=rm -rf"
                                     << "1" << false;
    QTest::newRow("blank") << "a b@c.example"
                           << "1" << false;
    QTest::newRow("escape") << "a%40b@c.example"
                            << "1" << false;
    QTest::newRow("no domain") << "support@"
                               << "1" << false;
    QTest::newRow("empty") << ""
                           << "1" << false;
    QTest::newRow("header in version") << "a@b.example"
                                       << "1&bcc=evil@x.example#x" << true;
    QTest::newRow("line break in version") << "a@b.example"
                                           << "1\r\nBcc: evil@x.example" << true;
}

void TestHelpForm::hostileParts()
{
    QFETCH(QString, address);
    QFETCH(QString, version);
    QFETCH(bool, valid);
    const QUrl url = THelpForm::helpRequestUrl(address, version);
    // A refused address may come back invalid or empty; both count as not valid.
    QCOMPARE(url.isValid() && !url.isEmpty(), valid);
    if (!valid)
        return;
    // Whatever the texts hold, the address stays the one recipient and the query keeps exactly
    // its two items with the texts as given.
    QCOMPARE(url.scheme(), QString("mailto"));
    // The decoded path is the address unchanged, so nothing from the texts reached the recipient.
    QCOMPARE(url.path(QUrl::FullyDecoded), address);
    QVERIFY(!url.hasFragment());
    // Reparsing the encoded text in strict mode shows the encoding round-trips; the query must
    // then hold just subject and body, the subject carrying the version verbatim, "&", "#" and
    // line breaks included.
    const QUrl reparsed(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    QVERIFY(reparsed.isValid());
    const QUrlQuery query(reparsed);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<std::pair<QString, QString>>{{"subject", "Anfrage von Vidmaro v" + version},
                                                 {"body", "Frage:"}}));
}

void TestHelpForm::buttonOpensMail()
{
    UrlCatcher catcher;
    // Routes mailto URLs opened through QDesktopServices to the catcher instead of the desktop's
    // mail program.
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    THelpForm form(ctx);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // Removed before the checks, since a failing QCOMPARE returns early and would leave the
    // handler installed.
    QDesktopServices::unsetUrlHandler("mailto");
    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    // The recipient is the build's support address and the subject carries the program's own
    // version.
    QCOMPARE(url.path(), QString(VIDMARO_SUPPORT_MAIL));
    QCOMPARE(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded),
             QString("Anfrage von Vidmaro v") + vidmaro::kOwnVersion);
    QCOMPARE(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), QString("Frage:"));
    // Opening the request raises no prompt.
    QVERIFY(prompt.shown.isEmpty());
    // The request leaves the help window open.
    QVERIFY(form.isVisible());
}

void TestHelpForm::escapeCloses()
{
    THelpForm form(ctx);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // An ordinary key does not close the window.
    QTest::keyClick(form.Memo1, Qt::Key_A);
    QVERIFY(form.isVisible());
    // Escape pressed in the read-only memo closes the dialog as rejected.
    QTest::keyClick(form.Memo1, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestHelpForm::screenshot()
{
    THelpForm form(ctx);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // grab renders the shown window into an image, saved as helpform.png in the working directory.
    const QImage shot = form.grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save("helpform.png"));
}

// Widgets need a full application, unlike the engine test.
QTEST_MAIN(TestHelpForm)
#include "tst_helpform.moc"
