#pragma once
// Log window: the engine's log and the program's own lines, the description of the video last
// loaded into the edit window, the ranges of the registered tasks, and the engine's log level.

#include "common/AppContext.h"
#include "engine/TFFLogger.h"

#include <QDialog>
#include <QStringList>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class RadioGroup;

class TLogForm : public QDialog {
    Q_OBJECT
public:
    // Runs FormCreate: reads the window's settings and sets the logger's level from them.
    TLogForm(vidmaro::AppContext &ctx, TFFLogger &logger, QWidget *parent = nullptr);

    // The log: one line per engine message and per line the program writes.
    QPlainTextEdit *mmoLog = nullptr;
    // "Source Media File Info": the decoder's FileInfoText of the video last attached to the
    // edit window.
    QGroupBox *grpAVFileInfo = nullptr;
    QPlainTextEdit *mmoAVFileInfo = nullptr;
    // One row per registered task: columns 0..7 of an edit-window range row.
    QTableWidget *CutListView = nullptr;
    // Item n sets the logger's level n (llQuiet..llTrace).
    RadioGroup *grpLogLevel = nullptr;
    QPushButton *btnExit = nullptr;

    // Captions of grpLogLevel's items, in item order (item n is captioned with the level it sets).
    static QStringList logLevelCaptions();
    static QStringList cutListHeaders();
    // The log keeps at most this many lines; the oldest go first.
    static constexpr int kMaxLogLines = 100000;

    // Section "LogFrm": Top, Left, LogLevel.
    void RW_Ini(bool read_ini);

    void FormCreate();
    // Runs every time the window closes: "Beenden", the close icon, Escape.
    void FormClose();
    void grpLogLevelClick();
    void btnExitClick();

    // Appends one text; a text holding line breaks shows as several lines.
    void AddLine(const QString &line);
    // An empty line, the text, an empty line: how the program reports to the log.
    void AddMarkedLine(const QString &text);
    // "***File load error: " + the decoder's LastErrMsg.
    void AddFileLoadError(const QString &lastErrMsg);
    // "***File open error: " + the encoder's LastErrMsg.
    void AddFileOpenError(const QString &lastErrMsg);
    // "***Cannot do convert, error: " + the encoder's LastErrMsg.
    void AddConvertError(const QString &lastErrMsg);
    // "***File has been added to convert list."
    void AddFileAdded();

    // The range view: one row of up to 8 cells (missing cells stay empty), and emptying it.
    void AddRangeRow(const QStringList &cells);
    void ClearRanges();
    // Replaces the file description.
    void SetFileInfo(const QString &text);

protected:
    void done(int result) override;
    void showEvent(QShowEvent *event) override;

private:
    vidmaro::AppContext &FCtx;
    TFFLogger &FLogger;
    bool FPositioned = false;
    bool FAnyLine = false;
};
