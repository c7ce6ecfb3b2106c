#pragma once
// Main window: job list, commands, conversion run and player panel.
//
// The named controls are public so the other windows and the command classes beside this one
// can read them directly. The three string grids (Convert_Grid, ParamCutList,
// SrcParams_AdvStringGrid, and AdvStringGrid1) keep their header as table row 0: job k is table
// row k, task n is row n + 1 of Convert_Grid (see GridCells.h).

#include "common/AppContext.h"
#include "engine/OutputReservation.h"
#include "engine/TFFDecoder.h"
#include "engine/TFFEncoder.h"
#include "engine/TFFLogger.h"
#include "engine/TFFPlayer.h"
#include "join/JoinCheck.h"
#include "mainwindow/DesktopNotice.h"
#include "rules/JobEffects.h"
#include "rules/TextOverlay.h"
#include "rules/TimeLeft.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmOption;
class VideoSurface;

namespace vidmaro {
class FormatPresets;
class JobListStore;
struct OutputChoices;
}
namespace vidmaro::update {
class UpdateCheck;
}

// One entry of the output file list: the target path and whether its task ended without error.
struct TOutFileEntry {
    QString FileName;
    bool Produced = false;
};

class TfrmConverter : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmConverter(vidmaro::AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmConverter() override;

    // Colours of the job grid (0x00BBGGRR values 1381653, 2434341 and 16711680).
    static inline const QColor kOddRowColour = QColor(21, 21, 21);
    static inline const QColor kEvenRowColour = QColor(37, 37, 37);
    static inline const QColor kSelectedRowColour = QColor(0, 0, 255);
    static constexpr int kColumnWidths[4] = {250, 385, 385, 1};
    static constexpr int kHeaderRowHeight = 20;
    static constexpr int kJobRowHeight = 120;

    // Lists that live from creation to close, indexed by task index.
    QStringList FFolderList;
    QList<TOutFileEntry> FOutFileList;
    // Work bitmap of the frame hook.
    QImage FBitmap;

    // Job selection and list state.
    QString FSelectedJobText;
    QString FSelectedJobPath;
    int FSelectedJobRow = 0;
    bool FJoinOnlyMode = false;
    // File name (without folder) of the target of the last task registration.
    QString FLastOutputName;
    // Files opened by add commands since the last list clear.
    int FAddCounter = 0;
    // Folder of the file last chosen in the video dialog / the join dialog: the stored one until
    // the dialog is used, so a session that does not use it keeps the folder in the settings.
    QString FLastOpenDir1;
    QString FLastOpenDir2;

    // Buttons.
    QToolButton *Add_AdvGlowButton = nullptr;
    QToolButton *Correction_AdvGlowButton = nullptr;
    QToolButton *Start_AdvGlowButton = nullptr;
    QCheckBox *Concat_CheckBox = nullptr;
    QCheckBox *DelConCat_CheckBox = nullptr;
    QToolButton *Play_AdvGlowButton = nullptr;
    QToolButton *Stop_AdvGlowButton = nullptr;
    QToolButton *Pause_AdvGlowButton = nullptr;
    QToolButton *Resume_AdvGlowButton = nullptr;
    QToolButton *Remove_AdvGlowButton = nullptr;
    QToolButton *Clear_AdvGlowButton = nullptr;
    // Hidden twins of the command buttons.
    QPushButton *btnAddx = nullptr;
    QPushButton *Correction_Buttonx = nullptr;
    QPushButton *btnStartx = nullptr;
    QPushButton *btnStopx = nullptr;
    QPushButton *btnPausex = nullptr;
    QPushButton *btnResumex = nullptr;
    QPushButton *btnRemovex = nullptr;
    QPushButton *btnClearx = nullptr;
    QPushButton *Play_Buttonx = nullptr;

    // Job list and its hidden companions.
    QTableWidget *Convert_Grid = nullptr;
    QTableWidget *ParamCutList = nullptr;
    QTableWidget *SrcParams_AdvStringGrid = nullptr;
    QTableWidget *AdvStringGrid1 = nullptr;
    QTreeWidget *lvfiles = nullptr;
    QListWidget *Concat_ListBox = nullptr;
    QListWidget *Check_ListBox = nullptr;
    QLabel *Param_Label = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *mnuAdd = nullptr;
    QAction *mnuConcat = nullptr;
    QAction *mnuRemove = nullptr;
    QAction *mnuClear = nullptr;
    QAction *mnuPlay = nullptr;
    QAction *mnuOpenFolder = nullptr;

    // Player surface and progress.
    VideoSurface *Play_Panel = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    // Beside the bar during a run: the whole list's progress ("Video 2 von 5, gesamt 43 %").
    QLabel *lblRunProgress = nullptr;
    QLabel *lblStatus = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

    // Output settings.
    QLineEdit *OutFormat_AdvEdit = nullptr;
    QToolButton *Format_BitBtn = nullptr;
    // The format preset menu that Format_BitBtn opens (filled once the parameter window exists).
    QMenu *AdvPreviewMenu1 = nullptr;
    QLineEdit *edtOutPath_Dir = nullptr;
    QToolButton *edtOutPath_DirButton = nullptr; // the field's browse button
    QCheckBox *Overwrite_CheckBox = nullptr;
    QPushButton *Button1 = nullptr;
    QComboBox *Style_ComboBox = nullptr;

    // Dialogs kept for their start folders and filters.
    QFileDialog *Opendialog1 = nullptr;
    QFileDialog *OpenDialog2 = nullptr;

    // Main menu.
    QMenu *VideosKonvertieren1 = nullptr;
    QAction *AddVideo1 = nullptr;
    QAction *Bearbeiten1 = nullptr;
    QAction *Start1 = nullptr;
    QMenu *Videos_nur_Verbinden1 = nullptr;
    QAction *AddVideos1 = nullptr;
    QAction *StartVerbinden1 = nullptr;
    QAction *CheckVideos1 = nullptr;
    QAction *Bilder_als_Video1 = nullptr;
    QAction *VideoAnzeigen1 = nullptr;
    QAction *AuswEntfernen1 = nullptr;
    QAction *ListeLoeschen1 = nullptr;
    QMenu *Einstellungen1 = nullptr;
    QAction *VideoEinstellungen1 = nullptr;
    QMenu *Hilfe1 = nullptr;
    QAction *Hilfe2 = nullptr;
    QAction *LogFormular1 = nullptr;
    QAction *Exit1 = nullptr;
    // Hidden: its check mark is the setting "Updcheckx".
    QAction *UpdateCheck1 = nullptr;

    // Timers, all disabled at creation.
    QTimer Timer1;       // 1000 ms once: start-up
    QTimer ConCat_Timer; // 500 ms once: join after a run
    QTimer Close_Timer;  // 1000 ms once: close after an update

    // Reads (true) or writes (false) section "Frm" of the settings file.
    void RW_Ini(bool read_ini);

    // Writes one line to the log window.
    void WriteLog(const QString &line);

    // Registers one segment as an engine task with its entries in the task list, the join list
    // and the two output lists. False when the engine refused it: then the lists stay as they
    // were (task index n stays row n of each of them) and the log window has the reason.
    // segmentRow: the segment's row of ParamCutList; the log window's range view shows its range.
    bool AddConvertTask(const TInputOptions &input, const TOutputOptions &output, int segmentRow = -1);

    // Re-applies the last format preset choice (the settings' OutFormatIndex/OutSizeIndex) to
    // the format field and the parameter window, which then reads its settings again. Called by
    // the start-up timer.
    void ReapplyLastPreset();

    // The format presets, set up on first use once the parameter window exists; null before.
    vidmaro::FormatPresets *Presets();

    // The add command after its file dialog: takes these files into the job list in this order.
    // False when the command ended early (libraries missing, the correction question answered
    // Yes). A file that cannot be read is named in a warning and left out.
    bool AddVideoFiles(const QStringList &files);
    // Source frame rate of the file added last (whole number and the text it was read from).
    int FSourceFrameRate = 0;
    QString FSourceFrameRateText;
    // Shows the edit window modally for the edit command; tests replace it to drive the window
    // without a nested event loop.
    std::function<int(TfrmOption &)> ExecEditWindow;
    // Stream copy check: sets the run's copy flags from the probed and chosen codecs (whatever
    // the arguments) and returns CodecIn == CodecOut.
    bool Check_Params(const QString &CodecIn, const QString &CodecOut);
    // Engine events of the conversion run.
    void FFEncoderProgress(const TProgressInfo &p);
    void FFEncoderTerminate(const TTerminateInfo &t);
    // Text overlay of the run (the encoder's video output hook while a job has a text).
    vidmaro::TextOverlayHook FTextHook;
    // Each job's picture settings, text and watermark, by source path (the key of the segment
    // list): taken when the job is added, changed by editing it or by "Für alle übernehmen".
    QHash<QString, vidmaro::JobEffects> FJobEffects;
    // Each job's sound and subtitle tracks as read when it was added, by source path: its text
    // names them and the ones its settings untick.
    QHash<QString, vidmaro::engine::media::SourceTracks> FJobTracks;
    // The job's settings; a job that has none (not added through the add command) gets the
    // edit window's current ones.
    vidmaro::JobEffects JobEffectsOf(const QString &source) const;
    // Stores the job's settings and names them in its rows' texts.
    void SetJobEffects(const QString &source, const vidmaro::JobEffects &e);
    // "Für alle übernehmen": every job of the list gets these settings (each keeps its own tracks).
    void ApplyEffectsToAllJobs(const vidmaro::JobEffects &e);
    // Drops the settings of jobs no longer listed.
    void ForgetUnlistedJobEffects();
    // The job list's file, written after every change of the list and offered at the next start.
    std::unique_ptr<vidmaro::JobListStore> FJobListStore;
    // Before a run: a job whose watermark picture has gone loses its watermark, with a message;
    // false then.
    bool CheckJobWatermarks();
    // Run state (main thread only): a run is registering or running, from the start command's
    // first step (its tool runs keep the event loop going) to the end of the run; it was started
    // in thread mode; the full path of the joined video when the run is to be joined.
    bool FRunActive = false;
    bool FRunThreadMode = false;
    // The run is paused ("||"): the status line says so until ">>".
    bool FRunPaused = false;
    // The highest task whose grid row was brought into view in this run.
    int FLastTaskInView = -1;
    QString FJoinTargetName;
    // The streams of each video of the join list as ffprobe told them, by path; the first
    // listed video's are what every later one must have.
    QHash<QString, QList<vidmaro::join::ProbedStream>> FJoinStreams;

    // The fast join's add ("+AddVideos", checkOnly false) and check ("Check Videos", checkOnly
    // true) commands after their file dialog: probes these files into the task list, the join
    // list and the check list and marks the summaries that differ from the first video's.
    // False when the command did nothing (a run going on, the join pending, no files).
    bool AddJoinFiles(const QStringList &files, bool checkOnly);
    // Shows a finished video (the joined one, "Play Output") in the play panel without the
    // dialog; tests replace it.
    std::function<void(const QString &)> PlayFile;
    // A fast-join command is working (its tool runs keep the event loop going).
    bool FJoinBusy = false;
    // The video is in the fast join's list already (the same file under any of its names).
    bool inJoinList(const QString &path) const;
    // " loeschen" after a fast join: the user agreed in this session that the joined videos go to
    // the trash, so later joins do not ask again.
    bool FJoinTrashAgreed = false;

    // Playing flag: while it is set, Stop, Pause and Resume act on the player.
    bool FPlaying = false;
    // Duration of the file playing (µs), from the player's file-open event.
    int64_t FPlayDuration = 0;
    // The video dialog's file list as the play command takes it.
    QStringList FPlayFiles;
    // Plays the file in the panel without the dialog (the fast join's way in).
    void PlayFileInPanel(const QString &file);
    // Player events.
    void FFPlayerFileOpen(TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                          int &AScreenWidth, int &AScreenHeight);
    void FFPlayerOpenFailed(TFFPlayer *Sender);
    void FFPlayerPosition(TFFPlayer *Sender, int64_t APTS);
    void FFPlayerState(TFFPlayer *Sender, TPlayState APlayState);

    // The job rows' output texts written again from the choices, the output folder and the
    // overwrite box as they are now (a task's result after a run stays as it is).
    void RefreshJobOutputTexts();
    // The parameter window's choices as the job rows name them.
    vidmaro::OutputChoices currentOutputChoices() const;
    // "Konvertieren" (button and menu entry) from the list as it is: on while it holds something
    // to convert and neither a run nor a playback nor a fast-join list is there.
    void setStartFromList();
    // The jobs of this source leave the list (its file is gone); the list is cleared when none is
    // left.
    void removeJobsOf(const QString &source);
    // The output folder as the builder and the joins use it: always with its separator.
    QString OutputFolder() const;
    // Before a run: the folder field completed by the folder rule, the folder present, the
    // watermark picture still there. False (with a message shown) when the run must not start.
    bool CheckBeforeRun();
    // File name (without folder) the first task of segment row `segmentRow` of ParamCutList
    // would get in a run started now, numbered as the run numbers it after the rows above it.
    QString PlannedOutputName(int segmentRow) const;
    // The sources of the segment list, each once: the inputs of a run started now.
    QStringList RunSources() const;
    // The targets the run holds while it goes (no other task or process writes them); released
    // when the run ends.
    std::vector<vidmaro::engine::OutputReservation> FTargetReservations;
    // Outputs of the run that finished shorter than their sources (read errors), by file name.
    QStringList FIncompleteOutputs;

    // Files dropped onto the job list (as the add command takes them after its dialog) and onto
    // the fast-join list (as its "+AddVideos"); false when the list takes no files now.
    bool jobListTakesDrops() const;
    bool joinListTakesDrops() const;
    void DropOnJobList(const QList<QUrl> &urls);
    void DropOnJoinList(const QList<QUrl> &urls);
    // The keys of the window: Entf, Strg+O, F1 and the space bar.
    void SpaceKey();
    // Time left of the run in the status line, from the run's source durations by task.
    vidmaro::RunTimeLeft FTimeLeft;
    QElapsedTimer FRunClock;
    // The end of a long run while the user works elsewhere; tests put in their own.
    std::unique_ptr<vidmaro::DesktopNotice> FDesktopNotice;
    int64_t FRunNoticeMs = vidmaro::kRunEndNoticeMs;

public slots:
    // Life cycle.
    void FormShow();
    void FormActivate();
    void FormResize();
    bool FormCloseQuery();
    void FormClose();
    void Timer1Timer();
    void Close_TimerTimer();
    void ConCat_TimerTimer();
    void Exit1Click();
    void Style_ComboBoxChange();

    // Job selection.
    void Convert_GridClickCell(int ARow, int ACol);
    void lvfilesSelectItem(QTreeWidgetItem *Item, bool Selected);

    // Commands.
    void btnAddxClick();
    void Correction_ButtonxClick();
    void btnStartxClick();
    void btnStopxClick();
    void btnPausexClick();
    void btnResumexClick();
    void btnRemovexClick();
    void btnClearxClick();
    void Play_ButtonxClick();
    void Concat_CheckBoxClick();
    void edtOutPath_DirChange();
    void edtOutPath_DirBrowse();
    void Format_BitBtnClick();
    void Button1Click();
    void Hilfe1Click();
    void LogFormular1Click();
    void Bilder_als_Video1Click();
    void AddVideos1Click();
    void StartVerbinden1Click();
    void CheckVideos1Click();
    void VersionscheckClick();
    // The update check with the build's server and key (tests give their own).
    vidmaro::update::UpdateCheck &Updater();
    void PopupMenu1Popup();
    void mnuPlayClick();
    void mnuOpenFolderClick();

    // Engine log (OnLog of FFLogger).
    void FFLoggerLog(TLogLevel ALogLevel, const QString &ALogMsg);

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void setUpDropsAndKeys();
    // While a run goes on, asks whether to close all the same ("Konvertierung läuft. Wirklich
    // beenden?"); true when no run goes on or the user said Ja (asked once per close).
    bool closeDuringRunConfirmed();
    bool FCloseConfirmed = false;
    // Keeps the job rows' texts in step with the output choices (ListState.cpp).
    void setUpListState();
    // The job's picture in column 0 of the job grid: the thumbnail shrunk into the cell.
    void setJobPicture(int row, const QImage &thumb);
    // The focused widget keeps this space bar press (see SpaceKey).
    bool spaceKeyForFocus(QKeyEvent *e) const;
    // The run's start and end as the status line and the desktop notification see them.
    void runStarted(const QList<int64_t> &taskDurations);
    void runEnded();
    void FormCreate();
    void buildControls();
    void buildMenu();
    void setColumnWidths();
    // The format button's picture and the job grid's header in the colours of the style in use.
    void applyStyleColours();
    // Stop while playing: the player stopped (waiting for it), the buttons back to idle.
    void stopPlayback();
    // Detaches and stops the player for good (closing the window).
    void shutDownPlayer();
    // Enabled states of the list-clear command (also those of a new window for these controls).
    void setListClearedStates();
    // Add, Remove, Clear, Start (with its menu entry) and Correction: off while a run goes on.
    void setListCommandsEnabled(bool on);
    // Steps of the add command before its dialog; false when it cannot go on.
    bool prepareAdd();
    // The add command's file dialog; empty when it was cancelled.
    QStringList chooseVideoFiles();
    // The joined video's name for a fast join whose first video is firstFile.
    QString fastJoinTargetFor(const QString &firstFile) const;
    // The join dialog (OpenDialog2); empty when it was cancelled.
    QStringList chooseJoinFiles();
    // The join of the join list into the join target: "StartVerbinden", and ConCat_Timer after a
    // run, whose outputs (runOutputs) " loeschen" removes for good.
    void JoinListedVideos(const QStringList &runOutputs);
    // " loeschen" after a checked join of these videos.
    void RemoveJoinedVideos(const QStringList &joined, const QStringList &runOutputs, const QString &target);
    // Fills the job of the file just opened; false (and nothing kept) when that fails.
    bool fillAddedJob(const QString &path, QObject *sender);
    // Removes segment rows whose start text is empty, the trailing empty row excepted; returns
    // how many of them lay above `row`.
    int removeEmptySegmentRows(int row);
    // The selected task-list row (-1: none).
    int selectedTaskRow() const;
    // Sources of the segment list the decoder cannot open now (logged); each tried once.
    QSet<QString> sourcesNotOpened();
    // Copies of the job grid's rows whose source is one of these, and those rows put back
    // below the task rows after the grid has become the task list.
    QList<QList<QTableWidgetItem *>> takeJobRows(const QSet<QString> &sources);
    void putBackJobRows(const QList<QList<QTableWidgetItem *>> &rows);

    vidmaro::AppContext &FCtx;
    bool FClosed = false;
    std::unique_ptr<vidmaro::FormatPresets> FPresets;
    std::unique_ptr<vidmaro::update::UpdateCheck> FUpdate;
    // When the update check's last dialog closed; the activation that follows is its echo.
    QElapsedTimer FUpdateDialogClosed;
    static constexpr int kUpdateDialogEchoMs = 500;

public:
    // Media engine components of the main window. Declared last, so they go first: the player's
    // and the encoder's threads have ended before anything they call (the text hook, the other
    // members, the panel and the other widgets) is destroyed. The destructor stops both before
    // that already; this order holds also for whatever it misses.
    TFFLogger FFLogger;
    TFFDecoder FFDecoder;
    TFFPlayer FFPlayer;
    TFFEncoder FFEncoder;
};
