// The help window: the help text line by line, the help request address, Escape.

#include "ScriptedPrompt.h"
#include "common/ProgramValues.h"
#include "helpwindows/THelpForm.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QUrlQuery>
#include <QtTest>

// Receives what the help window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestHelpForm : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void memoShowsTheLines();
    void window();
    void requestUrl();
    void hostileParts_data();
    void hostileParts();
    void buttonOpensMail();
    void escapeCloses();
    void screenshot();

private:
    vidmaro::ProgramValues values;
    ScriptedPrompt prompt;
    vidmaro::AppContext ctx{values, prompt, {}};
};

void TestHelpForm::lines_data()
{
    // Line number, the text without its outer blanks, leading and trailing blanks.
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("leading");
    QTest::addColumn<int>("trailing");
    QTest::newRow("1") << 1
                       << QStringLiteral("Der Ravelinko dient dazu, Videos in andere Formate zu "
                                         "konvertieren, mehrere Videos zu einem Video zusammen")
                       << 0 << 1;
    QTest::newRow("2") << 2
                       << QStringLiteral("zu  fügen. Voraussetzung beim zusammen fügen sind gleiche "
                                         "Videoformate, gleiche Framerate, gleiche Audio Parameter.")
                       << 0 << 0;
    QTest::newRow("3") << 3 << QStringLiteral("") << 0 << 0;
    QTest::newRow("4") << 4 << QStringLiteral("PlayVideo: -> Anzeige eines vorhandenen Videos.") << 0 << 0;
    QTest::newRow("5") << 5 << QStringLiteral("") << 0 << 0;
    QTest::newRow("6") << 6
                       << QStringLiteral("+AddVideo: ->   zu konvertierendes Video in die Liste aufnehmen.")
                       << 0 << 0;
    QTest::newRow("7") << 7 << QStringLiteral("") << 0 << 0;
    QTest::newRow("8") << 8
                       << QStringLiteral(
                              "Bearbeiten: ->   Nach +AddVideo wir ein Formular zur Bearbeitung geöffnet, "
                              "hier kann man einzelne Bereiche aus dem Video ausschneiden,")
                       << 0 << 0;
    QTest::newRow("9")
        << 9
        << QStringLiteral("und verschiedene weitere Bearbeitungsmöglichkeiten für das Video sind möglich.")
        << 26 << 0;
    QTest::newRow("10") << 10 << QStringLiteral("") << 0 << 0;
    QTest::newRow("11")
        << 11
        << QStringLiteral(
               "Konvertieren: ->   startet das Konvertieren nachdem alle Videos ausgewählt wurden.")
        << 0 << 0;
    QTest::newRow("12") << 12 << QStringLiteral("") << 0 << 0;
    QTest::newRow("13") << 13
                        << QStringLiteral("+verbinden: ->   ist hier das Häckchen gesetzt werden alle "
                                          "konvertierten Videos am Ende zu einem verbunden.")
                        << 0 << 0;
    QTest::newRow("14") << 14
                        << QStringLiteral(
                               "+löschen: ->   nach Konvertierung und verbinden Teilvideos löschen.")
                        << 0 << 1;
    QTest::newRow("15") << 15 << QStringLiteral("") << 0 << 0;
    QTest::newRow("16") << 16
                        << QStringLiteral("VideosVerbinden: ->  auswählen der Videos zum schnellen verbinden "
                                          "mehrerer Videos ohne vorherige Konvertierung.")
                        << 0 << 0;
    QTest::newRow("17") << 17 << QStringLiteral("(gleiche Video und Audio Formate erforderlich)") << 34 << 0;
    QTest::newRow("18") << 18 << QStringLiteral("") << 0 << 0;
    QTest::newRow("19") << 19
                        << QStringLiteral("Bilder2Video: ->   in diesem Formular kann man Bilder zu einem "
                                          "Video(SlideShow) konvertieren.")
                        << 0 << 1;
    QTest::newRow("20") << 20 << QStringLiteral("Auch Ton zumischen und Überblendeffekte sind möglich.") << 28
                        << 0;
    QTest::newRow("21") << 21 << QStringLiteral("") << 0 << 0;
    QTest::newRow("22") << 22
                        << QStringLiteral(
                               "Korrektur: ->   nochmals korrigieren der Auswahl vorm konvertieren")
                        << 0 << 0;
    QTest::newRow("23") << 23 << QStringLiteral("") << 0 << 0;
    QTest::newRow("24") << 24
                        << QStringLiteral("Liste löschen: ->   löscht die Liste der ausgewählten Videos") << 0
                        << 0;
    QTest::newRow("25") << 25 << QStringLiteral("") << 0 << 0;
    QTest::newRow("26") << 26
                        << QStringLiteral("Einstellungen: ->   sind eher für versierte Anwender "
                                          "erforderlich, am einfachsten unten Links das Ausgabeformat")
                        << 0 << 0;
    QTest::newRow("27") << 27 << QStringLiteral("und das Ausgabeverzeichnis wählen und fertig.") << 30 << 0;
    QTest::newRow("28") << 28 << QStringLiteral("") << 0 << 0;
    QTest::newRow("29") << 29
                        << QStringLiteral(
                               "FormularStyle: ->  hier kann man das Aussehen des Programmes ändern.")
                        << 0 << 0;
    QTest::newRow("30") << 30 << QStringLiteral("") << 0 << 0;
    QTest::newRow("31") << 31 << QString(146, QLatin1Char('-')) << 0 << 0;
}

void TestHelpForm::lines()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(int, leading);
    QFETCH(int, trailing);
    const QStringList all = THelpForm::helpLines();
    QCOMPARE(all.size(), 31);
    const QString line = all.at(number - 1);
    QCOMPARE(line, QString(leading, ' ') + text + QString(trailing, ' '));
}

void TestHelpForm::memoShowsTheLines()
{
    THelpForm form(ctx);
    QStringList shown;
    for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next())
        shown << b.text();
    QCOMPARE(shown, THelpForm::helpLines());
    QVERIFY(form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->font().pixelSize(), 12);
    QVERIFY(form.Memo1->font().bold());
}

void TestHelpForm::window()
{
    THelpForm form(ctx);
    QCOMPARE(form.windowTitle(), QString("Hilfe"));
    QCOMPARE(form.size(), QSize(925, 562));
    QCOMPARE(form.Button1->text(), QString("Hilfe per Anfrage"));
    QCOMPARE(form.Button1->geometry(), QRect(538, 492, 129, 25));
    QCOMPARE(form.Memo1->geometry(), form.rect());
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

void TestHelpForm::requestUrl()
{
    const QUrl url = THelpForm::helpRequestUrl("support@vidmaro.example", "1.06.05");
    QCOMPARE(
        url.toString(QUrl::FullyEncoded),
        QString("mailto:support@vidmaro.example?subject=Anfrage%20von%20Ravelinko%20v1.06.05&body=Frage:"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<std::pair<QString, QString>>{{"subject", "Anfrage von Ravelinko v1.06.05"},
                                                 {"body", "Frage:"}}));
}

void TestHelpForm::hostileParts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");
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
    QCOMPARE(url.isValid() && !url.isEmpty(), valid);
    if (!valid)
        return;
    // Whatever the texts hold, the address stays the one recipient and the query keeps exactly
    // its two items with the texts as given.
    QCOMPARE(url.scheme(), QString("mailto"));
    QCOMPARE(url.path(QUrl::FullyDecoded), address);
    QVERIFY(!url.hasFragment());
    const QUrl reparsed(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    QVERIFY(reparsed.isValid());
    const QUrlQuery query(reparsed);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<std::pair<QString, QString>>{{"subject", "Anfrage von Ravelinko v" + version},
                                                 {"body", "Frage:"}}));
}

void TestHelpForm::buttonOpensMail()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    THelpForm form(ctx);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("mailto");
    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    QCOMPARE(url.path(), QString(VIDMARO_SUPPORT_MAIL));
    QCOMPARE(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded),
             QString("Anfrage von Ravelinko v") + vidmaro::kOwnVersion);
    QCOMPARE(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), QString("Frage:"));
    QVERIFY(prompt.shown.isEmpty());
    // The request leaves the help window open.
    QVERIFY(form.isVisible());
}

void TestHelpForm::escapeCloses()
{
    THelpForm form(ctx);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(form.Memo1, Qt::Key_A);
    QVERIFY(form.isVisible());
    QTest::keyClick(form.Memo1, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestHelpForm::screenshot()
{
    THelpForm form(ctx);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save("helpform.png"));
}

QTEST_MAIN(TestHelpForm)
#include "tst_helpform.moc"
