#pragma once
// Help window: a fixed German help text and a help request by e-mail.

#include "common/AppContext.h"

#include <QDialog>
#include <QStringList>
#include <QUrl>

class QPlainTextEdit;
class QPushButton;

class THelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(vidmaro::AppContext &ctx, QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr; // "Hilfe per Anfrage"

    // The lines of the help text, blanks included. Each entry begins with the caption of the main
    // window's button, check box, menu entry or label it explains, as the window shows it.
    static QStringList helpLines();
    // "mailto:" + address + "?subject=Anfrage von Vidmaro v" + version + "&body=Frage:", with
    // every part encoded so neither text can add recipients, headers or a body of its own. An
    // address that is not one plain e-mail address gives an invalid URL.
    static QUrl helpRequestUrl(const QString &address, const QString &version);
    static bool isPlainMailAddress(const QString &address);

    // Opens the user's mail program with a new help request.
    void Button1Click();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    vidmaro::AppContext &FCtx;
};
