// The message box prompt service: captions, texts, buttons and the answer of a question.

#include "controls/MessageBoxPrompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using vidmaro::MessageBoxPrompt;

namespace {
// Presses the given button of the next message box once it is shown.
void pressLater(QMessageBox::StandardButton which, QString *seenText, QString *seenTitle)
{
    // A zero-delay timer runs the callback from inside the event loop that the modal box starts,
    // after the test has gone on into the blocking call; the lambda copies the pointers, so the
    // strings they point to must outlive that call.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // While no message box is modal yet, the press is posted again for the next pass of the
        // event loop, so it keeps retrying until the box appears.
        if (!box)
            return pressLater(which, seenText, seenTitle);
        *seenText = box->text();
        *seenTitle = box->windowTitle();
        // Clicking the standard button closes the box and ends its modal loop, so the call under
        // test returns with that button's result.
        box->button(which)->click();
    });
}
} // namespace

class TestMessageBoxPrompt : public QObject {
    Q_OBJECT

private slots:
    void makeUp()
    {
        // The setUp methods fill a box the caller owns without showing it, so its properties can
        // be read here with no event loop running.
        QMessageBox notice;
        MessageBoxPrompt::setUpNotice(notice, "Fertig.");
        QCOMPARE(notice.text(), QStringLiteral("Fertig."));
        QCOMPARE(notice.standardButtons(), QMessageBox::Ok);

        QMessageBox warning;
        MessageBoxPrompt::setUpWarning(warning, "Datei fehlt!");
        QCOMPARE(warning.windowTitle(), QStringLiteral("Vidmaro"));
        QCOMPARE(warning.icon(), QMessageBox::Warning);
        QCOMPARE(warning.text(), QStringLiteral("Datei fehlt!"));

        QMessageBox question;
        MessageBoxPrompt::setUpQuestion(question, "Wirklich?");
        QCOMPARE(question.standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.button(QMessageBox::Yes)->text(), QStringLiteral("Ja"));
        QCOMPARE(question.button(QMessageBox::No)->text(), QStringLiteral("Nein"));
        // Escape is mapped to the "Nein" button, so leaving the question without a choice clicks
        // No.
        QCOMPARE(question.escapeButton(), question.button(QMessageBox::No));
    }

    void answers_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<bool>("answer");
        // The button is stored as an int to match the column type, and answers() casts it back to
        // a StandardButton.
        QTest::newRow("Ja") << int(QMessageBox::Yes) << true;
        QTest::newRow("Nein") << int(QMessageBox::No) << false;
    }

    void answers()
    {
        QFETCH(int, press);
        QFETCH(bool, answer);
        MessageBoxPrompt prompt;
        QString text, title;
        // The press has to be armed before question(), because that call blocks in the box's modal
        // loop until a button is clicked.
        pressLater(QMessageBox::StandardButton(press), &text, &title);
        QCOMPARE(prompt.question("Liste löschen?"), answer);
        QCOMPARE(text, QStringLiteral("Liste löschen?"));
        QCOMPARE(title, QStringLiteral("Vidmaro"));
    }

    void warningShowsAndReturns()
    {
        MessageBoxPrompt prompt;
        QString text, title;
        pressLater(QMessageBox::Ok, &text, &title);
        // warning() blocks until Ok is clicked; only the text and title that the box showed are
        // checked.
        prompt.warning("Kein Video gewählt");
        QCOMPARE(text, QStringLiteral("Kein Video gewählt"));
        QCOMPARE(title, QStringLiteral("Vidmaro"));
    }
};

QTEST_MAIN(TestMessageBoxPrompt)
#include "tst_messageboxprompt.moc"
