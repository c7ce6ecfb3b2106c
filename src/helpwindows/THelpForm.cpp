/*
 * Builds a help dialog whose read-only text fills the whole window. One button floats over the
 * text's lower right part and keeps its distance from the right and bottom edges on every resize.
 * The text is helpLines joined by line breaks. The button builds a mailto link through
 * helpRequestUrl, which checks the address with isPlainMailAddress first. It hands that link to
 * the desktop, or warns through the context's prompt service when no valid link comes back.
 */
#include "helpwindows/THelpForm.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QUrlQuery>

namespace {
// The button sits over the memo, this far from the window's right and bottom edges
// (538, 492 in the 925 x 562 window).
constexpr int kButtonRight = 925 - 538;
constexpr int kButtonBottom = 562 - 492;
} // namespace

QStringList THelpForm::helpLines()
{
    // One entry per shown line; the last is a rule of 146 dashes closing the text.
    return {
        QStringLiteral("Vidmaro dient dazu, Videos in andere Formate zu konvertieren, mehrere Videos "
                       "zu einem Video zusammen "),
        QStringLiteral("zu  fügen. Voraussetzung beim zusammen fügen sind gleiche Videoformate, gleiche "
                       "Framerate, gleiche Audio Parameter."),
        QStringLiteral(""),
        QStringLiteral("Play Video: -> Anzeige eines vorhandenen Videos."),
        QStringLiteral(""),
        QStringLiteral("+AddVideo: ->   zu konvertierendes Video in die Liste aufnehmen."),
        QStringLiteral(""),
        QStringLiteral("Bearbeiten: ->   Nach +AddVideo wir ein Formular zur Bearbeitung geöffnet, hier kann "
                       "man einzelne Bereiche aus dem Video ausschneiden,"),
        QStringLiteral("                          und verschiedene weitere Bearbeitungsmöglichkeiten für das "
                       "Video sind möglich."),
        QStringLiteral("                          Auch später: ein Video der Liste markieren und Bearbeiten, "
                       "um die Auswahl vorm konvertieren nochmals zu korrigieren."),
        QStringLiteral(""),
        QStringLiteral("Konvertieren: ->   startet das Konvertieren nachdem alle Videos ausgewählt wurden."),
        QStringLiteral(""),
        QStringLiteral("verbinden: ->   ist hier das Häckchen gesetzt werden alle konvertierten Videos am "
                       "Ende zu einem verbunden."),
        QStringLiteral("loeschen: ->   nach Konvertierung und verbinden Teilvideos löschen. "),
        QStringLiteral(""),
        QStringLiteral(
            "Videos_nur_Verbinden: ->  auswählen der Videos zum schnellen verbinden mehrerer Videos "
            "ohne vorherige Konvertierung."),
        QStringLiteral("                                  (gleiche Video und Audio Formate erforderlich)"),
        QStringLiteral(""),
        QStringLiteral("Bilder_als_Video: ->   in diesem Formular kann man Bilder zu einem Video(SlideShow) "
                       "konvertieren. "),
        QStringLiteral("                            Auch Ton zumischen und Überblendeffekte sind möglich."),
        QStringLiteral(""),
        QStringLiteral("AuswahlEntfernen: ->   entfernt die markierten Videos aus der Liste"),
        QStringLiteral(""),
        QStringLiteral("ListenLöschen: ->   löscht die Liste der ausgewählten Videos"),
        QStringLiteral(""),
        QStringLiteral("Einstellungen: ->   sind eher für versierte Anwender erforderlich, am einfachsten "
                       "unten Links das Ausgabeformat"),
        QStringLiteral("                              und das Ausgabeverzeichnis wählen und fertig."),
        QStringLiteral(""),
        QStringLiteral("FormularStyle: ->  hier kann man das Aussehen des Programmes ändern."),
        QStringLiteral(""),
        QString(146, QLatin1Char('-')),
    };
}

bool THelpForm::isPlainMailAddress(const QString &address)
{
    // One address, no list, no query, no escapes: local part and domain of the usual letters.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    return re.match(address).hasMatch();
}

QUrl THelpForm::helpRequestUrl(const QString &address, const QString &version)
{
    // An empty QUrl is what Button1Click takes as a missing support address.
    if (!isPlainMailAddress(address))
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address as literal text, so QUrl encodes it rather than reading
    // escapes in it.
    url.setPath(address, QUrl::DecodedMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Anfrage von Vidmaro v") + version);
    query.addQueryItem(QStringLiteral("body"), QStringLiteral("Frage:"));
    url.setQuery(query);
    return url;
}

THelpForm::THelpForm(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Hilfe"));
    // Only the system menu (and with it the close icon); no help or size icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The size the button distances in the anonymous namespace are measured from.
    resize(925, 562);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // With fonts wider than Tahoma the longest line would just overflow; wrap it rather than
    // hang a scroll bar on the help text.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setPixelSize(12);
    font.setBold(true);
    Memo1->setFont(font);
    Memo1->setPlainText(helpLines().join(QLatin1Char('\n')));
    // The memo covers the whole client area; resizeEvent keeps it that way.
    Memo1->setGeometry(rect());

    Button1 = new QPushButton(QStringLiteral("Hilfe per Anfrage"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    // The starting place matches those distances; after a resize to 1000 x 600 the button moves to
    // 613, 530.
    Button1->setGeometry(538, 492, 129, 25);
    // Keeps the button above the memo, which covers the same area.
    Button1->raise();
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void THelpForm::resizeEvent(QResizeEvent *event)
{
    // The base handles the event first; only then are the children placed for the new size.
    QDialog::resizeEvent(event);
    Memo1->setGeometry(rect());
    Button1->move(width() - kButtonRight, height() - kButtonBottom);
}

void THelpForm::Button1Click()
{
    const QUrl url =
        helpRequestUrl(QStringLiteral(VIDMARO_SUPPORT_MAIL), QString::fromLatin1(vidmaro::kOwnVersion));
    // helpRequestUrl returns an empty, invalid QUrl for a refused address; both tests catch that
    // case.
    if (!url.isValid() || url.isEmpty()) {
        FCtx.prompt.warning(
            QStringLiteral("Für die Hilfe-Anfrage ist keine gültige Support-Adresse eingetragen."), this);
        return;
    }
    // Without a mail program nothing happens; the request is an offer, not a duty.
    QDesktopServices::openUrl(url);
}
