/*
 * Builds and runs the dialog where one video is stepped through, cut into ranges and given picture
 * settings, a text layer and a watermark. A frame source, usually wrapping a decoder, supplies the
 * frames. The range slider's two thumbs select a span, and the thumb that moved last (activeThumb,
 * kept in the shared program values) is the one that decoding and frame steps move. FChanging is
 * raised around code that moves the thumbs itself, so the slider's change handler does not decode
 * again. Stored ranges are rows of the cut-list grid (row 0 is a header), and the range bar and
 * thumbnail strip are rebuilt from those rows.
 */
#include "editwindow/TfrmOption.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "common/Settings.h"
#include "common/UserTrash.h"
#include "controls/BitmapView.h"
#include "controls/ColorButton.h"
#include "controls/LayeredPictureView.h"
#include "controls/RadioGroup.h"
#include "controls/RangeSlider.h"
#include "controls/ThumbnailStrip.h"
#include "editwindow/AudioPicture.h"
#include "editwindow/TrackChoice.h"
#include "rules/PictureOps.h"
#include "helpwindows/TPicture_Form.h"
#include "logwindow/TLogForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace vidmaro;

namespace {
// Settings keep colours with red in the low byte: 0x0000FF gives red, 0xFF0000 gives blue.
QColor colorFromBgr(int v)
{
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}
// Inverse of colorFromBgr, with alpha dropped: yellow (255, 255, 0) gives 0x00FFFF.
int bgrFromColor(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}
// Italic caption whose tooltip carries its meaning; the navigation row uses it for its four status
// labels.
QLabel *italicLabel(const QString &text, const QString &hint, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    l->setToolTip(hint);
    return l;
}
QSpinBox *spin(int lo, int hi, int value, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}
} // namespace

// The widgets are built before connectHandlers runs, because every connection needs its widget
// pointer set.
TfrmOption::TfrmOption(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx)
{
    setWindowTitle(QStringLiteral("Video bearbeiten"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    buildUi();
    connectHandlers();
    setMinimumSize(1050, 700);
    resize(1064, 700);
    // Creation: no decoder yet, so the reset leaves navigation off.
    New = true;
    ResetNavigation(true);
    // The one-time work of the first activation runs on this window's own flag, so an
    // activation of the main window in between cannot take it away.
    FOneTimeWorkPending = true;
}

TfrmOption::~TfrmOption() = default;

// The active thumb lives in the program values shared through FCtx, not in this window. 1 is the
// left (start) thumb, 2 the right (end) thumb. For any other value ShowCurrentFrame moves no
// thumb, and btnNextFrameClick moves the right one.
int &TfrmOption::activeThumb()
{
    return FCtx.values.ActiveThumb;
}

// ---------------------------------------------------------------------------------------------
// Layout

void TfrmOption::buildUi()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto *left = new QVBoxLayout;
    outer->addLayout(left, 1);

    ImageEnView1 = new LayeredPictureView(this);
    ImageEnView1->setBackgroundBrush(QColor(0x38, 0x38, 0x38));
    ImageEnView1->setToolTip(QStringLiteral("Anzeige großes Bild mit DblClick, zum speichern und drucken"));
    ImageEnView1->setMinimumHeight(200);
    left->addWidget(ImageEnView1, 1);
    left->addWidget(buildNavigation());

    auto *bottom = new QHBoxLayout;
    left->addLayout(bottom);
    bottom->addWidget(buildCutList(), 1);

    auto *panels = new QVBoxLayout;
    Button2 = new QPushButton(QStringLiteral("Einstellungen <-> Text"), this);
    Button2->setToolTip(QStringLiteral("Umschalten Text und Farbeinstellung"));
    Panel1 = buildPanel1();
    Panel2 = buildPanel2();
    Panel1->setMinimumWidth(500);
    Panel2->setMinimumWidth(500);
    // The settings panel shows first; Button2Click switches to the text panel, and applySettings
    // restores whichever was showing at the last close.
    Panel2->setVisible(false);
    // Both panels share one place whose size fits either, so switching moves nothing.
    auto *panelPlace = new QGridLayout;
    panelPlace->setContentsMargins(0, 0, 0, 0);
    for (QWidget *panel : {Panel1, Panel2}) {
        QSizePolicy policy = panel->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        panel->setSizePolicy(policy);
        panelPlace->addWidget(panel, 0, 0, Qt::AlignTop);
    }
    panels->addLayout(panelPlace);
    auto *closeRow = new QHBoxLayout;
    closeRow->addWidget(Button2);
    ApplyAll_Button = new QPushButton(QStringLiteral("Für alle übernehmen"), this);
    ApplyAll_Button->setToolTip(
        QStringLiteral("Bild-Einstellungen, Text und Wasserzeichen für alle Videos der Liste übernehmen"));
    ApplyAll_Button->setAutoDefault(false);
    closeRow->addWidget(ApplyAll_Button);
    closeRow->addStretch();
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    Button1 = new QPushButton(QStringLiteral("Datei löschen"), this);
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    for (QPushButton *b : {btnOk, btnCancel, Button1})
        closeRow->addWidget(b);
    panels->addLayout(closeRow);
    bottom->addLayout(panels);

    ImageEnMView1 = new ThumbnailStrip(this);
    ImageEnMView1->setToolTip(QStringLiteral("Bereich auswählen, rechte Maustaste Endzeit"));
    ImageEnMView1->setFixedWidth(172);
    outer->addWidget(ImageEnMView1);

    // Timer4 drives repeated frame steps while a step button is held. FDragTimer delays decoding
    // during a drag until the thumb has rested for kDragRestMs.
    Timer4 = new QTimer(this);
    Timer4->setInterval(50);
    FDragTimer = new QTimer(this);
    FDragTimer->setSingleShot(true);
    FDragTimer->setInterval(kDragRestMs);

    // Hidden and not placed in any layout; only its checked state is used, and it is ticked again
    // after each stored range.
    chkCutClip = new QCheckBox(QStringLiteral("Cut Clip"), this);
    chkCutClip->setChecked(true);
    chkCutClip->setVisible(false);
}

QWidget *TfrmOption::buildNavigation()
{
    auto *w = new QWidget(this);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    RangeSlider2 = new RangeSlider(w);
    RangeSlider2->setTrackLabel(QStringLiteral("Pos %d   . . . . . . . . . . . . . . . . . . . . . . . . . . "
                                               ". . . . . . . . . . . . . . . . . . . . "
                                               ". . . . . . . . . . . . . . . . . . . . . . . .  %d"));
    v->addWidget(RangeSlider2);
    // The bar lies under the slider track exactly, so bar pixels and track pixels agree.
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(RangeSlider::Margin, 0, RangeSlider::Margin, 0);
    Show_ImageEnView = new BitmapView(w);
    Show_ImageEnView->setFixedHeight(10);
    Show_ImageEnView->setToolTip(QStringLiteral("ausgewählte Bereiche"));
    barRow->addWidget(Show_ImageEnView);
    v->addLayout(barRow);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    BigBack_Button = new QPushButton(QStringLiteral("<<"), w);
    BigBack_Button->setToolTip(QStringLiteral("zurück 1 KeyFrame (große Schritte)"));
    Back_Button = new QPushButton(QStringLiteral("<"), w);
    Back_Button->setToolTip(QStringLiteral("zurück ein Frame"));
    btnNextFrame = new QPushButton(QStringLiteral(">"), w);
    btnNextFrame->setToolTip(QStringLiteral("vor 1 Frame"));
    BigNext_Button = new QPushButton(QStringLiteral(">>"), w);
    BigNext_Button->setToolTip(QStringLiteral("vor 1 KeyFrame (große Schritte)"));
    for (QPushButton *b : {BigBack_Button, Back_Button, btnNextFrame, BigNext_Button}) {
        b->setFixedWidth(40);
        b->setAutoDefault(false);
    }
    edtStartTime = new QLineEdit(QStringLiteral("0"), w);
    edtStartTime->setReadOnly(true);
    edtStartTime->setToolTip(QStringLiteral("Startzeit"));
    edtEndTime = new QLineEdit(QStringLiteral("0"), w);
    edtEndTime->setReadOnly(true);
    edtEndTime->setToolTip(QStringLiteral("Endzeit"));
    for (QLineEdit *e : {edtStartTime, edtEndTime})
        e->setFixedWidth(100);
    LFrame_Label = italicLabel(QStringLiteral("GesLPTS"), QStringLiteral("Startposition"), w);
    RFrame_Label = italicLabel(QStringLiteral("GesRPTS"), QStringLiteral("Endposition"), w);
    GesPTS = italicLabel(QStringLiteral("Zeit"), QStringLiteral("Video Gesamtlänge"), w);
    Label3 = italicLabel(QStringLiteral("HxB"), QStringLiteral("Bildgröße"), w);
    // Widths that hold the longest texts, so the frame buttons between them never move and a
    // held click keeps hitting its button.
    const auto holdWidth = [](QLabel *l, const QString &longest) {
        // The longest text plus 8 pixels sets a fixed width; the 3-pixel indent keeps the italic
        // text off the edge.
        l->setFixedWidth(l->fontMetrics().horizontalAdvance(longest) + 8);
        l->setIndent(3);
    };
    // The minimum int64 is the widest number these labels can show, 20 characters including the
    // sign.
    holdWidth(LFrame_Label, QStringLiteral("-9223372036854775808"));
    holdWidth(RFrame_Label, QStringLiteral("-9223372036854775808"));
    holdWidth(GesPTS, QStringLiteral("000:00:00.000"));
    holdWidth(Label3, QStringLiteral("00000x00000"));
    GesPTS->setAlignment(Qt::AlignCenter);
    Label3->setAlignment(Qt::AlignCenter);
    RFrame_Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RFrame_Label->setContentsMargins(0, 0, 6, 0);
    row->addWidget(edtStartTime);
    row->addWidget(LFrame_Label);
    row->addStretch();
    row->addWidget(BigBack_Button);
    row->addWidget(Back_Button);
    row->addSpacing(8);
    row->addWidget(GesPTS);
    row->addSpacing(12);
    row->addWidget(Label3);
    row->addSpacing(8);
    row->addWidget(btnNextFrame);
    row->addWidget(BigNext_Button);
    row->addStretch();
    row->addWidget(RFrame_Label);
    // Room for the italic text's slant before the field.
    row->addSpacing(6);
    row->addWidget(edtEndTime);
    v->addLayout(row);
    return w;
}

QWidget *TfrmOption::buildCutList()
{
    auto *w = new QWidget(this);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    // Starts with the header row and one empty row. selectGridRow(1) chooses the empty row, so the
    // first stored range goes there.
    CutList_StringGrid = new QTableWidget(2, cut::kColumns, w);
    CutList_StringGrid->horizontalHeader()->setVisible(false);
    CutList_StringGrid->verticalHeader()->setVisible(false);
    CutList_StringGrid->horizontalHeader()->setDefaultSectionSize(68);
    CutList_StringGrid->verticalHeader()->setDefaultSectionSize(20);
    CutList_StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CutList_StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    CutList_StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CutList_StringGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    CutList_StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    CutList_StringGrid->setStyleSheet(
        QStringLiteral("QTableWidget::item:selected { background: #B6CBEA; color: black; }"));
    // Mouse tracking lets moves without a pressed button reach eventFilter, which keeps the chosen
    // row highlighted.
    CutList_StringGrid->viewport()->setMouseTracking(true);
    CutList_StringGrid->viewport()->installEventFilter(this);
    // Narrower than its columns: the grid scrolls sideways, the panels need the room.
    CutList_StringGrid->setMinimumWidth(300);
    setGridRows(cut::freshRows());
    selectGridRow(1);
    v->addWidget(CutList_StringGrid, 1);

    auto *buttons = new QHBoxLayout;
    SelStartEnd_Button = new QPushButton(QStringLiteral("Set Start/End"), w);
    SelStartEnd_Button->setToolTip(QStringLiteral("Bereich für Konvertierung addieren"));
    New_Button = new QPushButton(QStringLiteral("Add"), w);
    New_Button->setToolTip(QStringLiteral("weiteren Bereich hinzufügen"));
    Delete_Button = new QPushButton(QStringLiteral("Delete"), w);
    Delete_Button->setToolTip(QStringLiteral("gewählten Bereich löschen"));
    for (QPushButton *b : {SelStartEnd_Button, New_Button, Delete_Button}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    v->addLayout(buttons);

    Tracks_Choice = new TrackChoice(w);
    v->addWidget(Tracks_Choice);
    return w;
}

QWidget *TfrmOption::buildPanel1()
{
    auto *panel = new QWidget(this);
    auto *h = new QVBoxLayout(panel);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);

    auto *filters = new QGroupBox(QStringLiteral("Video Filter"), panel);
    auto *g = new QGridLayout(filters);
    chkVertFlip = new QCheckBox(QStringLiteral("Vertikal spiegeln"), filters);
    chkHoriFlip = new QCheckBox(QStringLiteral("Horizontal spiegeln"), filters);
    chkNegate = new QCheckBox(QStringLiteral("Invertieren/Negativ"), filters);
    chkDeinterlace = new QCheckBox(QStringLiteral("Deinterlace"), filters);
    chkDeinterlace->setToolTip(QStringLiteral("evtl. Streifenbildung verhindern"));
    chkRotate = new QCheckBox(QStringLiteral("Rotieren"), filters);
    edtRotate = new QLineEdit(QStringLiteral("90"), filters);
    // Digits only, so no sign can be typed; an empty text also passes the validator.
    edtRotate->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edtRotate));
    edtRotate->setEnabled(false);
    edtRotate->setFixedWidth(50);
    // Key releases in the angle field go through eventFilter to edtRotateKeyUp.
    edtRotate->installEventFilter(this);
    g->setVerticalSpacing(1);
    g->setContentsMargins(4, 2, 4, 2);
    g->addWidget(chkVertFlip, 0, 0);
    g->addWidget(chkHoriFlip, 1, 0);
    g->addWidget(chkNegate, 2, 0);
    g->addWidget(chkDeinterlace, 3, 0);
    auto *rot = new QHBoxLayout;
    rot->addWidget(chkRotate);
    rot->addWidget(edtRotate);
    rot->addStretch();
    g->addLayout(rot, 3, 1, 1, 4);

    // Builds one grid row per adjustment: check box, slider from −100 to 100 starting at 0, value
    // label and a reset button that sets the slider back to 0. The slider and its reset start
    // disabled.
    auto makeBar = [&](const QString &caption, const QString &hint, int row, QCheckBox *&chk, QSlider *&bar,
                       QLabel *&label, QPushButton *&reset) {
        chk = new QCheckBox(caption, filters);
        bar = new QSlider(Qt::Horizontal, filters);
        bar->setRange(-100, 100);
        bar->setValue(0);
        bar->setEnabled(false);
        bar->setToolTip(hint);
        bar->setMinimumWidth(100);
        label = new QLabel(filters);
        label->setMinimumWidth(95);
        reset = new QPushButton(QStringLiteral("R"), filters);
        reset->setFixedWidth(24);
        reset->setEnabled(false);
        reset->setAutoDefault(false);
        g->addWidget(chk, row, 1);
        g->addWidget(bar, row, 2);
        g->addWidget(label, row, 3);
        g->addWidget(reset, row, 4);
    };
    makeBar(QStringLiteral("Helligkeit"), QStringLiteral("Stärke Helligkeit"), 0, chkBrightness,
            Bright_AdvTrackBar, Bright_Label, btnBrightness);
    makeBar(QStringLiteral("Sättigung"), QStringLiteral("Stärke Sättigung "), 1, chkSaturation,
            Sat_AdvTrackBar, Sat_Label, btnSaturation);
    makeBar(QStringLiteral("Farbton"), QStringLiteral("Farbton ändern"), 2, chkHue, Hue_AdvTrackBar,
            Hue_Label, btnHue);
    setTrackBarLabels();
    h->addWidget(filters);

    auto *cp = new QGroupBox(QStringLiteral(" Crop and Pad "), panel);
    auto *c = new QGridLayout(cp);
    c->setVerticalSpacing(1);
    c->setContentsMargins(4, 2, 4, 2);
    chkCrop = new QCheckBox(QStringLiteral("Crop"), cp);
    chkCrop->setToolTip(QStringLiteral("Rand beschneiden"));
    chkPad = new QCheckBox(QStringLiteral("Pad"), cp);
    chkPad->setToolTip(QStringLiteral("Farbigen Rand erzeugen"));
    const QStringList captions{QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
                               QStringLiteral("Right")};
    // Addresses of the member pointers, so one loop creates the four crop and the four pad boxes
    // in the captions' order: Top, Bottom, Left, Right.
    QSpinBox **crops[4] = {&edtCropTop, &edtCropBottom, &edtCropLeft, &edtCropRight};
    QSpinBox **pads[4] = {&edtPadTop, &edtPadBottom, &edtPadLeft, &edtPadRight};
    for (int i = 0; i < 4; ++i) {
        c->addWidget(new QLabel(captions[i], cp), 0, i + 1);
        *crops[i] = spin(0, 1000, 0, cp);
        *pads[i] = spin(0, 1000, 0, cp);
        (*crops[i])->setEnabled(false);
        (*pads[i])->setEnabled(false);
        c->addWidget(*crops[i], 1, i + 1);
        c->addWidget(*pads[i], 2, i + 1);
    }
    c->addWidget(chkCrop, 1, 0);
    c->addWidget(chkPad, 2, 0);
    Color_ComboBox = new QComboBox(cp);
    Color_ComboBox->addItems({QStringLiteral("black"), QStringLiteral("white"), QStringLiteral("red"),
                              QStringLiteral("blue"), QStringLiteral("yellow"), QStringLiteral("green")});
    // Index 4 is "yellow".
    Color_ComboBox->setCurrentIndex(4);
    Color_ComboBox->setToolTip(QStringLiteral("Pad color"));
    c->addWidget(Color_ComboBox, 2, 5);
    h->addWidget(cp);
    return panel;
}

QWidget *TfrmOption::buildPanel2()
{
    auto *panel = new QWidget(this);
    auto *g = new QGridLayout(panel);
    g->setContentsMargins(0, 0, 0, 0);
    VideoOutputHook_CheckBox = new QCheckBox(QStringLiteral("Text einfügen ->"), panel);
    VideoOutputHook_CheckBox->setToolTip(QStringLiteral("Text einfügen"));
    My_TextEdit = new QLineEdit(QStringLiteral("eigener Text Beispiel"), panel);
    TextLayer_Font = new QFontComboBox(panel);
    TextLayer_Font->setToolTip(QStringLiteral("Auswahl der Schriftart"));
    TextLayer_Font->setEditText(QString());
    TextLayer_Fontsize = spin(5, 100, 25, panel);
    TextLayer_Fontsize->setToolTip(QStringLiteral("Textgröße"));
    auto glow = [&](const QString &caption, const QString &hint) {
        auto *b = new QToolButton(panel);
        b->setText(caption);
        b->setCheckable(true);
        b->setToolTip(hint);
        return b;
    };
    Bold_AdvGlowButton = glow(QStringLiteral("B"), QStringLiteral("Schrift bold/fett"));
    Italic_AdvGlowButton = glow(QStringLiteral("I"), QStringLiteral("Schrift italic/schräg"));
    Underline_AdvGlowButton = glow(QStringLiteral("U"), QStringLiteral("Schrift unterline/unterstrichen"));
    Text_ColorButton = new ColorButton(panel);
    Text_ColorButton->setToolTip(QStringLiteral("Textfarbe wählen"));
    Text_ColorButton->setColor(Qt::yellow);
    TextTime_SpinEdit = new QTimeEdit(QTime(0, 0, 0), panel);
    TextTime_SpinEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    TextTime_SpinEdit->setToolTip(QStringLiteral("Anzeigedauer bei Start beginnend"));
    TextPosition = new ::RadioGroup(QStringLiteral(" Text Position "),
                                    {QStringLiteral("li_oben"), QStringLiteral("re_oben"),
                                     QStringLiteral("mittig"), QStringLiteral("li_ unten"),
                                     QStringLiteral("re_unten"), QStringLiteral("variabel")},
                                    6, panel);
    // Index 2 is "mittig"; index 0 of the watermark group below is "ohne", which places no
    // watermark.
    TextPosition->setItemIndex(2);
    Watermark_FileName = new QLineEdit(QStringLiteral("watermark.png"), panel);
    Watermark_FileName->setToolTip(
        QStringLiteral("Wasserzeichen für Video auswählen, Achtung auf die Größe achten !"));
    Watermark_Browse = new QToolButton(panel);
    Watermark_Browse->setText(QStringLiteral("..."));
    WatermarkPosition =
        new ::RadioGroup(QStringLiteral(" Wasserzeichen Position "),
                         {QStringLiteral("ohne"), QStringLiteral("li oben"), QStringLiteral("re oben"),
                          QStringLiteral("mittig"), QStringLiteral("li unten"), QStringLiteral("re unten")},
                         6, panel);
    WatermarkPosition->setToolTip(QStringLiteral("Einfügen eines PNG-Bildes"));
    WatermarkPosition->setItemIndex(0);

    auto *r0 = new QHBoxLayout;
    r0->addWidget(VideoOutputHook_CheckBox);
    r0->addWidget(My_TextEdit, 1);
    g->addLayout(r0, 0, 0);
    auto *r1 = new QHBoxLayout;
    r1->addWidget(TextLayer_Font, 1);
    r1->addWidget(TextLayer_Fontsize);
    r1->addWidget(Bold_AdvGlowButton);
    r1->addWidget(Italic_AdvGlowButton);
    r1->addWidget(Underline_AdvGlowButton);
    r1->addWidget(Text_ColorButton);
    r1->addWidget(new QLabel(QStringLiteral("Dauer"), panel));
    r1->addWidget(TextTime_SpinEdit);
    g->addLayout(r1, 1, 0);
    g->addWidget(TextPosition, 2, 0);
    auto *r3 = new QHBoxLayout;
    r3->addWidget(new QLabel(QStringLiteral("Dateiname Wasserzeichen"), panel));
    r3->addWidget(Watermark_FileName, 1);
    r3->addWidget(Watermark_Browse);
    g->addLayout(r3, 3, 0);
    g->addWidget(WatermarkPosition, 4, 0);
    return panel;
}

void TfrmOption::connectHandlers()
{
    // While the thumb is dragged, each change only restarts the rest timer, so a fast drag decodes
    // once, where the thumb stops. Changes from keys, clicks or code run the handler at once.
    connect(RangeSlider2, &RangeSlider::changed, this, [this] {
        if (RangeSlider2->isDragging())
            FDragTimer->start();
        else
            RangeSlider2Change();
    });
    connect(FDragTimer, &QTimer::timeout, this, &TfrmOption::RangeSlider2Change);
    connect(RangeSlider2, &RangeSlider::mousePressed, this, &TfrmOption::RangeSlider2MouseDown);
    connect(RangeSlider2, &RangeSlider::mouseMoved, this,
            [this](Qt::MouseButtons, int x, int y) { RangeSlider2MouseMove(x, y); });
    connect(RangeSlider2, &RangeSlider::mouseReleased, this, [this] {
        // The position the drag ended on is handled before the release takes it over.
        if (FDragTimer->isActive()) {
            FDragTimer->stop();
            RangeSlider2Change();
        }
        // The mouse-up handler copies the thumb positions into LastLeftPosition and
        // LastRightPosition. A change still pending at that point would then look like no change
        // and never be decoded.
        RangeSlider2MouseUp();
    });

    // Holding a step button: pressed starts the repeat timer and released stops it. clicked adds
    // the single step of a short click, so a hold shorter than the countdown still steps once.
    connect(btnNextFrame, &QPushButton::pressed, this, &TfrmOption::btnNextFrameMouseDown);
    connect(Back_Button, &QPushButton::pressed, this, &TfrmOption::Back_ButtonMouseDown);
    for (QPushButton *b : {btnNextFrame, Back_Button}) {
        connect(b, &QPushButton::released, this, &TfrmOption::StepButtonMouseUp);
        connect(b, &QPushButton::clicked, this, &TfrmOption::btnNextFrameClick);
    }
    // The big buttons set the direction on press; BigNext_ButtonClick sets it again from its
    // sender.
    connect(BigBack_Button, &QPushButton::pressed, this, [this] { StepBackward = true; });
    connect(BigNext_Button, &QPushButton::pressed, this, [this] { StepBackward = false; });
    for (QPushButton *b : {BigBack_Button, BigNext_Button}) {
        connect(b, &QPushButton::released, this, [this] { RangeSlider2->setFocus(); });
        connect(b, &QPushButton::clicked, this, [this, b] { BigNext_ButtonClick(b); });
    }
    connect(Timer4, &QTimer::timeout, this, &TfrmOption::Timer4Timer);

    connect(SelStartEnd_Button, &QPushButton::pressed, this,
            [this] { SelStartEnd_ButtonMouseDown(SelStartEnd_Button); });
    connect(SelStartEnd_Button, &QPushButton::released, this, &TfrmOption::SelStartEnd_ButtonMouseUp);
    connect(New_Button, &QPushButton::clicked, this, &TfrmOption::New_ButtonClick);
    connect(Delete_Button, &QPushButton::clicked, this, &TfrmOption::Delete_ButtonClick);
    connect(CutList_StringGrid, &QTableWidget::cellClicked, this, &TfrmOption::CutList_StringGridClickCell);
    connect(ImageEnMView1, &ThumbnailStrip::imageSelected, this, &TfrmOption::ImageEnMView1ImageSelect);
    connect(btnOk, &QPushButton::clicked, this, &TfrmOption::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmOption::btnCancelClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmOption::Button1Click);

    // The three adjustment sliders and the flip and negate boxes all share one handler.
    for (QSlider *s : {Bright_AdvTrackBar, Sat_AdvTrackBar, Hue_AdvTrackBar})
        connect(s, &QSlider::valueChanged, this, &TfrmOption::Sat_AdvTrackBarChange);
    for (QCheckBox *c : {chkVertFlip, chkHoriFlip, chkNegate})
        connect(c, &QCheckBox::clicked, this, &TfrmOption::Sat_AdvTrackBarChange);
    connect(chkBrightness, &QCheckBox::clicked, this, &TfrmOption::chkBrightnessClick);
    connect(chkSaturation, &QCheckBox::clicked, this, &TfrmOption::chkSaturationClick);
    connect(chkHue, &QCheckBox::clicked, this, &TfrmOption::chkHueClick);
    connect(btnBrightness, &QPushButton::clicked, this, [this] { Bright_AdvTrackBar->setValue(0); });
    connect(btnSaturation, &QPushButton::clicked, this, [this] { Sat_AdvTrackBar->setValue(0); });
    connect(btnHue, &QPushButton::clicked, this, [this] { Hue_AdvTrackBar->setValue(0); });
    connect(chkRotate, &QCheckBox::clicked, this, &TfrmOption::chkRotateClick);
    connect(chkCrop, &QCheckBox::clicked, this, &TfrmOption::chkCropClick);
    connect(chkPad, &QCheckBox::clicked, this, &TfrmOption::chkPadClick);
    // The preview is the output: crop, pad and deinterlacing show there too.
    for (QSpinBox *v : {edtCropTop, edtCropBottom, edtCropLeft, edtCropRight, edtPadTop, edtPadBottom,
                        edtPadLeft, edtPadRight})
        connect(v, &QSpinBox::valueChanged, this, &TfrmOption::RefreshPreview);
    connect(Color_ComboBox, &QComboBox::currentIndexChanged, this, &TfrmOption::RefreshPreview);
    connect(chkDeinterlace, &QCheckBox::clicked, this, &TfrmOption::RefreshPreview);
    connect(Button2, &QPushButton::clicked, this, &TfrmOption::Button2Click);
    connect(ApplyAll_Button, &QPushButton::clicked, this, &TfrmOption::ApplyAll_ButtonClick);

    // Every text-layer control, style button and colour change re-runs the same handler.
    for (QToolButton *b : {Bold_AdvGlowButton, Italic_AdvGlowButton, Underline_AdvGlowButton})
        connect(b, &QToolButton::clicked, this, &TfrmOption::VideoOutputHook_CheckBoxClick);
    connect(VideoOutputHook_CheckBox, &QCheckBox::clicked, this, &TfrmOption::VideoOutputHook_CheckBoxClick);
    connect(My_TextEdit, &QLineEdit::textChanged, this, &TfrmOption::VideoOutputHook_CheckBoxClick);
    connect(TextLayer_Font, &QComboBox::currentTextChanged, this, &TfrmOption::VideoOutputHook_CheckBoxClick);
    connect(TextLayer_Fontsize, &QSpinBox::valueChanged, this, &TfrmOption::VideoOutputHook_CheckBoxClick);
    connect(Text_ColorButton, &ColorButton::colorChanged, this, &TfrmOption::VideoOutputHook_CheckBoxClick);
    connect(TextPosition, &::RadioGroup::clicked, this, &TfrmOption::TextPositionClick);
    connect(ImageEnView1, &LayeredPictureView::layerMoving, this, &TfrmOption::ImageEnView1LayerNotify);
    connect(Watermark_FileName, &QLineEdit::textChanged, this, &TfrmOption::Watermark_FileNameChange);
    connect(Watermark_Browse, &QToolButton::clicked, this, &TfrmOption::Watermark_BrowseClick);
    connect(WatermarkPosition, &::RadioGroup::clicked, this, &TfrmOption::WatermarkPositionClick);
    connect(ImageEnView1, &LayeredPictureView::doubleClicked, this, &TfrmOption::ImageEnView1DblClick);
}

// ---------------------------------------------------------------------------------------------
// Attaching a decoder and navigation

void TfrmOption::SetDecoder(TFFDecoder *V)
{
    // A null decoder detaches: SetFrameSource(nullptr) then clears the tracks and the remembered
    // file facts.
    FDecoder = V;
    SetFrameSource(V ? std::make_shared<DecoderFrameSource>(*V) : nullptr);
}

void TfrmOption::SetFrameSource(std::shared_ptr<FrameSource> source)
{
    // The main window hands the same decoder object again after loading another file, so the
    // values of the source attached before are kept here rather than read from the decoder.
    bool changed = true;
    // A first attach or a detach counts as a change. With an old and a new source, the same name,
    // duration and start time count as unchanged, and ResetNavigation(false) then keeps the frame
    // count, duration and time fields.
    if (FSource && source) {
        const TFileStreamInfo fi = source->FileStreamInfo();
        changed = FLastFileName != source->FileName() || FLastDuration != fi.Duration ||
                  FLastStartTime != fi.StartTime;
    }
    // The reset runs while FSource still holds the source attached before.
    ResetNavigation(changed);
    FSource = std::move(source);
    if (!FSource) {
        Tracks_Choice->setTracks({});
        FLastFileName.clear();
        FLastDuration = FLastStartTime = nav::kNoValue;
        return;
    }
    const TFileStreamInfo fi = FSource->FileStreamInfo();
    const TVideoStreamInfo vi = FSource->FirstVideoStreamInfo();
    FLastFileName = FSource->FileName();
    FLastDuration = fi.Duration;
    FLastStartTime = fi.StartTime;
    showFileInfo(FSource->FileInfoText());
    // Another source starts with all its tracks ticked; the same one again keeps the ticks.
    if (changed || Tracks_Choice->tracks().isEmpty())
        Tracks_Choice->setTracks(FSource->Tracks());
    FVideoStreamIndex = FSource->FirstVideoStreamIndex();
    FAudioStreamIndex = FSource->FirstAudioStreamIndex();
    if (fi.Duration != nav::kNoValue)
        FDuration = fi.Duration;
    // Without a file duration the stream's own duration keeps the time scale usable; all
    // conversions need a duration above 0.
    if (FDuration <= 0 && FSource->VideoStreamCount() > 0 && vi.DurationScaled > 0)
        FDuration = vi.DurationScaled;
    // FrameCount is passed as the previous value, so a source that gives neither a frame rate nor
    // a duration keeps the count it had (0 after a full reset).
    nav::StreamFacts facts{FSource->VideoStreamCount(), vi.FrameRate.num, vi.FrameRate.den, vi.DurationScaled,
                           fi.Duration};
    FrameCount = nav::frameCount(facts, FrameCount);
    // A video's first frame is decoded and shown before SetupNavigation probes the key frames; a
    // sound-only source gets its own picture instead.
    if (FSource->VideoStreamCount() > 0)
        DecodeAndShowNext();
    else
        showAudioPicture();
    SetupNavigation();
}

void TfrmOption::showAudioPicture()
{
    // Sound only: a picture of its own, not the last video's frame (the thumbnail and the job's
    // row take it from here).
    FDecodedFrame = pic::audioPicture();
    FPreviewError.clear();
    ImageEnView1->setPicture(FDecodedFrame);
    showPictureSize();
}

void TfrmOption::showFileInfo(const QString &text)
{
    FileInfoText = text;
    if (FCtx.windows.logForm && FCtx.windows.logForm->mmoAVFileInfo)
        FCtx.windows.logForm->mmoAVFileInfo->setPlainText(text);
}

// Reset false only zeroes the current time and re-runs SetupNavigation with the counts kept. Reset
// true also forgets the duration, frame count, first PTS and stored start and end (kNotSet is the
// int64 maximum, kNoValue the minimum). It leaves FChanging raised with the thumbs at 0 and 1, so
// slider changes are ignored until SetupNavigation runs with a positive frame count.
void TfrmOption::ResetNavigation(bool Reset)
{
    CurrentPTS = 0;
    GesPTS->setText(nav::timeText(0));
    SetupNavigation();
    if (!Reset)
        return;
    FDuration = 0;
    FrameCount = 0;
    FFirstPTS = nav::kNotSet;
    FStartTime = nav::kNotSet;
    FEndTime = nav::kNoValue;
    FChanging = true;
    RangeSlider2->setLeftPosition(0);
    RangeSlider2->setRightPosition(1);
    for (QLineEdit *e : {edtStartTime, edtEndTime})
        e->setText(QStringLiteral("N/A"));
    for (QLabel *l : {LFrame_Label, RFrame_Label})
        l->setText(QStringLiteral("N/A"));
}

void TfrmOption::SetupNavigation()
{
    // With no frames known, the slider range, the bar and FChanging stay as they are.
    if (FrameCount <= 0)
        return;
    RangeSlider2->setMax(FrameCount);
    const int barWidth = std::max(1, Show_ImageEnView->width());
    Show_ImageEnView->bitmap() = QImage(barWidth, 10, QImage::Format_RGB32);
    Show_ImageEnView->bitmap().fill(FCtx.values.RangeBarColor);
    // One slider step per frame: a 1000-pixel bar over 250 frames gives 4.0 pixels per frame.
    BarPixelsPerFrame = double(barWidth) / RangeSlider2->Max();
    FChanging = false;
    if (FSource && FDuration > 0) {
        // Probe: the next key frame is decoded and shown, and its PTS, as a slider position,
        // becomes the key-frame spacing. DecodePreviousKeyFrame then steps back. If the probe
        // decodes nothing, KeyFrameInterval keeps its earlier value. Example: a key frame at
        // 2,000,000 µs in a 10,000,000 µs video of 250 frames gives 50.
        if (FSource->DecodeNextKeyFrame(-1)) {
            ShowCurrentFrame();
            KeyFrameInterval = nav::keyFrameInterval(FSource->FrameInfo().PTS, FrameCount, FDuration);
        }
        FSource->DecodePreviousKeyFrame(-1);
    }
    RangeSlider2->setPageSize(nav::pageStep(RangeSlider2->Max(), KeyFrameInterval));
    // The thumbs go to the ends without the change handler: everything it would set is set
    // below, and its jump of the end thumb to the very end (where no frame lies at or after
    // the target) would decode a whole group of pictures for nothing on every attach.
    FChanging = true;
    const int oldLeft = RangeSlider2->LeftPosition(), oldRight = RangeSlider2->RightPosition();
    RangeSlider2->setLeftPosition(0);
    RangeSlider2->setRightPosition(RangeSlider2->Max());
    FChanging = false;
    // The right thumb moving to the end makes it active; otherwise a left thumb moving to 0 makes
    // the left active; if neither moved, the choice stays.
    if (RangeSlider2->RightPosition() != oldRight)
        activeThumb() = 2;
    else if (RangeSlider2->LeftPosition() != oldLeft)
        activeThumb() = 1;
    LastLeftPosition = RangeSlider2->LeftPosition();
    LastRightPosition = RangeSlider2->RightPosition();
    SelectionStartPTS = 0;
    // The selection covers the whole video, 0 to FDuration, matching the thumbs at the ends.
    SelectionEndPTS = FDuration;
    GesPTS->setText(nav::timeText(FDuration));
    showSelectionTimes();
    Show_ImageEnView->update();
}

void TfrmOption::ShowCurrentFrame()
{
    if (!FSource)
        return;
    const int64_t pts = FSource->FrameInfo().PTS;
    CurrentPTS = pts;
    // FFirstPTS keeps the first frame shown after a full reset; kNotSet marks that none has been
    // shown yet.
    if (FFirstPTS == nav::kNotSet)
        FFirstPTS = CurrentPTS;
    // The active thumb follows the frame, raised under FChanging so the move does not re-enter
    // RangeSlider2Change and decode again. Example: PTS 2,000,000 µs in a 10,000,000 µs video with
    // Max 250 moves the thumb to 50. The right thumb also sets the selection's end.
    if (!FChanging && FDuration > 0) {
        FChanging = true;
        const int p = int(nav::timeToPosition(CurrentPTS, RangeSlider2->Max(), FDuration));
        if (activeThumb() == 1) {
            RangeSlider2->setLeftPosition(p);
            SelectionStartPTS = pts;
        } else if (activeThumb() == 2) {
            RangeSlider2->setRightPosition(p);
            SelectionEndPTS = pts;
        }
        showSelectionTimes();
        FChanging = false;
    }
    // Enabled unless the thumbs span the whole slider from 0 to Max.
    SelStartEnd_Button->setEnabled(
        !(RangeSlider2->RightPosition() >= RangeSlider2->Max() && RangeSlider2->LeftPosition() <= 0));
    // The frame goes into the memory of the frame decoded before (a 1080p picture is 8 MB, and
    // fresh memory of that size costs more than the copy). A frame that cannot be copied leaves
    // the preview as it was.
    QImage frame = std::move(FDecodedFrame);
    const bool copied = FSource->CopyToBitmap(frame) && !frame.isNull();
    FDecodedFrame = std::move(frame);
    if (!copied)
        return;
    showPictureSize();
    // The preview is redrawn from the freshly decoded frame with the current settings.
    RefreshPreview();
}

void TfrmOption::DecodeAndShowNext()
{
    if (FSource && FSource->Decode(-1))
        ShowCurrentFrame();
}

bool TfrmOption::seekWithFallback(int64_t target)
{
    // Tries a plain seek, then sfBackward, then sfAny, and stops at the first that succeeds; with
    // no source it returns false.
    return FSource &&
           (FSource->Seek(target, 0) || FSource->Seek(target, sfBackward) || FSource->Seek(target, sfAny));
}

bool TfrmOption::SeekAndShow(int64_t Target)
{
    if (!seekWithFallback(Target))
        return false;
    // Decodes forward until a frame lies at or after Target, and shows only that frame. A Target
    // of 0 or less shows the first frame decoded. Example: a seek landing on a key frame at 1.6 s
    // for a 2.0 s target decodes the frames in between and shows the 2.0 s frame. If decoding runs
    // out first, nothing is shown and the result is false.
    while (FSource->Decode(-1)) {
        if (Target <= 0 || FSource->FrameInfo().PTS >= Target) {
            ShowCurrentFrame();
            return true;
        }
    }
    return false;
}

void TfrmOption::RangeSlider2Change()
{
    const int L = RangeSlider2->LeftPosition(), R = RangeSlider2->RightPosition();
    // Nothing moved, or this window's own code moved the thumbs under FChanging.
    if ((L == LastLeftPosition && R == LastRightPosition) || FChanging)
        return;
    // The thumb that moved becomes active; when both moved, the left one wins.
    if (L != LastLeftPosition)
        activeThumb() = 1;
    else if (R != LastRightPosition)
        activeThumb() = 2;
    const int max = RangeSlider2->Max();
    // Without video nothing is decoded: only the active side's time is computed, and the last
    // positions are left for the mouse release to update.
    if (!FSource || FSource->VideoStreamCount() <= 0) {
        if (max <= 0)
            SelectionStartPTS = 0;
        else if (activeThumb() == 1)
            SelectionStartPTS = nav::positionToTime(L, max, FDuration);
        else
            SelectionEndPTS = nav::positionToTime(R, max, FDuration);
        return;
    }
    FChanging = true;
    const bool left = activeThumb() == 1;
    const int P = left ? L : R;
    // References, so one path below serves either thumb.
    int &last = left ? LastLeftPosition : LastRightPosition;
    int64_t &sel = left ? SelectionStartPTS : SelectionEndPTS;
    // Example: P 50 of Max 250 in a 10,000,000 µs video gives a target of 2,000,000 µs.
    const int64_t target = max <= 0 ? 0 : nav::positionToTime(P, max, FDuration);
    sel = target;
    bool endNow = false;
    // A move of exactly one position forward or back is a single decode step; any other jump
    // seeks.
    if (P == last + 1) {
        if (FSource->Decode(-1))
            ShowCurrentFrame();
    } else if (P == last - 1) {
        if (FSource->DecodePreviousFrame(-1))
            ShowCurrentFrame();
    } else {
        // When the decoder already stands past the target, it first steps back to the previous key
        // frame; SeekAndShow then seeks and decodes forward.
        if (FSource->FrameInfo().PTS > target)
            FSource->DecodePreviousKeyFrame(-1);
        endNow = SeekAndShow(target);
    }
    // The selection takes the PTS of the frame actually reached, not the computed target, so
    // stored times match real frames. If nothing was decoded, it is the PTS of the frame the
    // decoder stands on.
    sel = FSource->FrameInfo().PTS;
    last = P;
    showSelectionTimes();
    FChanging = false;
    // After a successful seek the handler ends here; after a single step or a failed seek, both
    // last positions are read from the slider again.
    if (endNow)
        return;
    LastLeftPosition = RangeSlider2->LeftPosition();
    LastRightPosition = RangeSlider2->RightPosition();
    showSelectionTimes();
    FChanging = false;
}

void TfrmOption::RangeSlider2MouseDown(Qt::MouseButton Button, Qt::MouseButtons, int X, int)
{
    // Example: X 408 at 4.0 pixels per frame gives (408 − 8) / 4 = 100.
    const int64_t p = nav::mouseToPosition(X, BarPixelsPerFrame);
    // With the left thumb at 100 and the right at 500: a press at 102 (or anywhere left of 103)
    // activates the left thumb, a press at 504 or beyond activates the right, and a press at 300
    // keeps the active thumb.
    if (p - RangeSlider2->LeftPosition() < 3)
        activeThumb() = 1;
    if (p - RangeSlider2->RightPosition() > 3)
        activeThumb() = 2;
    // The right button sets the end only more than 3 positions after the start, and the left
    // button sets the start only more than 3 before the end. With 100 and 500, a right click at
    // 103 does nothing and one at 104 moves the end there; a left click moves the start only below
    // 497.
    if (Button == Qt::RightButton && RangeSlider2->LeftPosition() < p - 3)
        RangeSlider2->setRightPosition(int(p));
    if (Button == Qt::LeftButton && p + 3 < RangeSlider2->RightPosition())
        RangeSlider2->setLeftPosition(int(p));
}

void TfrmOption::RangeSlider2MouseMove(int X, int)
{
    // Example: x 408 at 4.0 pixels per frame shows 408 / 4 − 2 = 100.
    RangeSlider2->setToolTip(QString::number(nav::hintPosition(X, BarPixelsPerFrame)));
}

void TfrmOption::RangeSlider2MouseUp()
{
    // The thumbs' final positions become the reference that the next change is compared with.
    LastLeftPosition = RangeSlider2->LeftPosition();
    LastRightPosition = RangeSlider2->RightPosition();
    showSelectionTimes();
}

void TfrmOption::btnNextFrameMouseDown()
{
    StepBackward = false;
    // With the 50 ms timer, the first repeat comes on the fifth tick, 250 ms after the press; from
    // then on each tick steps, because the count stays at or below 0.
    RepeatCountdown = nav::kRepeatCountdown;
    Timer4->start();
}

void TfrmOption::Back_ButtonMouseDown()
{
    RepeatCountdown = nav::kRepeatCountdown;
    StepBackward = true;
    Timer4->start();
}

void TfrmOption::StepButtonMouseUp()
{
    Timer4->stop();
    // FChanging is cleared so the next thumb move decodes, and the slider gets the focus back.
    FChanging = false;
    RangeSlider2->setFocus();
}

void TfrmOption::Timer4Timer()
{
    --RepeatCountdown;
    if (RepeatCountdown <= 0)
        btnNextFrameClick();
}

void TfrmOption::btnNextFrameClick()
{
    FChanging = false;
    // Moves the active thumb one position. The slider's change signal then runs
    // RangeSlider2Change, where a move of one position is a single decode.
    const int d = StepBackward ? -1 : 1;
    if (activeThumb() == 1)
        RangeSlider2->setLeftPosition(RangeSlider2->LeftPosition() + d);
    else
        RangeSlider2->setRightPosition(RangeSlider2->RightPosition() + d);
}

void TfrmOption::BigNext_ButtonClick(QObject *Sender)
{
    // Both big buttons share this handler, so the direction comes from the sender.
    StepBackward = Sender == BigBack_Button;
    if (!FSource)
        return;
    if (StepBackward) {
        // The frame before the previous key frame; in the first group of pictures there is none,
        // so that key frame itself is shown and repeated steps reach the start.
        if (FSource->DecodePreviousKeyFrame(-1)) {
            FSource->DecodePreviousFrame(-1);
            ShowCurrentFrame();
        }
        return;
    }
    // The current frame's slider position decides: a result of 0 or more decodes and shows that
    // many single frames instead of seeking, and −1 decodes the next key frame.
    FCurrentPos = nav::timeToPosition(FSource->FrameInfo().PTS, RangeSlider2->Max(), FDuration);
    const int singles = nav::singleStepsInsteadOfKeyFrame(FCurrentPos, KeyFrameInterval, RangeSlider2->Max());
    if (singles >= 0) {
        for (int i = 0; i < singles; ++i)
            DecodeAndShowNext();
    } else if (FSource->DecodeNextKeyFrame(-1)) {
        ShowCurrentFrame();
    }
}

void TfrmOption::FormResize()
{
    // The bar bitmap is recreated only when its width changes, with a width of 0 clamped to 1.
    // Without a slider range the scale is 0.
    const int barWidth = std::max(1, Show_ImageEnView->width());
    if (Show_ImageEnView->bitmap().width() != barWidth)
        Show_ImageEnView->bitmap() = QImage(barWidth, 10, QImage::Format_RGB32);
    BarPixelsPerFrame = RangeSlider2->Max() > 0 ? double(barWidth) / RangeSlider2->Max() : 0;
    PaintRangeBar();
    showPictureSize();
}

// ---------------------------------------------------------------------------------------------
// Window life cycle

void TfrmOption::FormShow()
{
    // The frame as decoded is kept apart from the preview made of it, so showing the window
    // again never takes a preview with its effects for the decoded frame.
    fitCutListColumns();
    // On the first show the end thumb goes to the end through the change handler, so the end frame
    // is decoded and FEndTime takes its PTS when the handler runs.
    if (New) {
        activeThumb() = 2;
        RangeSlider2->setRightPosition(RangeSlider2->Max());
        RangeSlider2Change();
        FEndTime = SelectionEndPTS;
        showSelectionTimes();
    }
    ImageEnMView1->clearImages();
    // Lets the cleared strip repaint and pending events run before the rebuild starts decoding.
    QApplication::processEvents();
    if (FCtx.values.CorrectionMode) {
        CorrectionRebuild();
        // FEndTime here is the end that the rebuild's click on the first stored row set, or the
        // earlier value when no row was loaded.
        SelectionEndPTS = FEndTime;
        // The first range is loaded: its end shows at once, not only after a thumb moved.
        if (FEndTime != nav::kNoValue && FEndTime != nav::kNotSet)
            showSelectionTimes();
    } else {
        if (!Show_ImageEnView->bitmap().isNull())
            Show_ImageEnView->bitmap().fill(FCtx.values.RangeBarColor);
        Show_ImageEnView->update();
        activeThumb() = 1;
        // Outside correction mode the bar is blank, the start thumb is active and the first frame
        // shows. The button is disabled after the seek, over what ShowCurrentFrame set.
        SeekAndShow(0);
        SelStartEnd_Button->setEnabled(false);
    }
    // The left thumb is active after either branch.
    activeThumb() = 1;
    // The ticked settings, the watermark and the text show at once, at the size the output
    // will have.
    WatermarkPositionClick();
    VideoOutputHook_CheckBoxClick();
}

void TfrmOption::FormActivate()
{
    // Runs on the first activation after construction only; later activations return here.
    if (!FOneTimeWorkPending)
        return;
    RW_Ini(true);
    // The end time starts as the file's duration, or kNoValue with no source.
    FEndTime = FSource ? FSource->FileStreamInfo().Duration : nav::kNoValue;
    CurrentPTS = 0;
    activeThumb() = 1;
    RangeSlider2->setLeftPosition(0);
    // A fresh window outside correction mode keeps only the header and one row, removed bottom-up
    // so the indices stay valid. Example: 4 rows with row 2 current removes rows 3 and 1, and the
    // old row 2 becomes row 1.
    if (New && !FCtx.values.CorrectionMode) {
        // With no row selected the last (empty) row stays, so the grid keeps its place for a range.
        int keep = CutList_StringGrid->currentRow();
        if (keep < 1)
            keep = CutList_StringGrid->rowCount() - 1;
        for (int r = CutList_StringGrid->rowCount() - 1; r >= 1; --r)
            if (r != keep)
                CutList_StringGrid->removeRow(r);
    }
    New = false;
    FOneTimeWorkPending = false;
}

void TfrmOption::FormCloseQuery()
{
    // Pending events run before the settings are written.
    QApplication::processEvents();
    RW_Ini(false);
}

void TfrmOption::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TfrmOption::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // Only an activation that makes this window the active one counts.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    // Header colours follow palette or style changes; the null check covers events that arrive
    // before the grid exists.
    if ((e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) && CutList_StringGrid)
        colourCutListHeader();
}

void TfrmOption::closeEvent(QCloseEvent *e)
{
    if (!isVisible()) {
        // Closing the hidden window (the add command does so) still runs the close query.
        FormCloseQuery();
        e->accept();
        return;
    }
    QDialog::closeEvent(e); // visible: goes through reject() and done()
}

// The common exit of OK, Cancel, Escape, file deletion and a visible close. It stops the repeat
// timer, cancels the source's prefetch and writes the settings before the dialog ends.
void TfrmOption::done(int r)
{
    Timer4->stop();
    if (FSource)
        FSource->CancelPrefetch();
    FormCloseQuery();
    QDialog::done(r);
}

void TfrmOption::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // The bar gets its final width from the layout; repaint it once that has happened.
    QTimer::singleShot(0, this, &TfrmOption::FormResize);
}

void TfrmOption::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Escape goes straight to done, so the same clean-up runs as for Cancel.
        done(QDialog::Rejected);
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TfrmOption::eventFilter(QObject *watched, QEvent *e)
{
    // Both cases fall through to the base filter, so the events still reach their widgets.
    if (watched == CutList_StringGrid->viewport() && e->type() == QEvent::MouseMove)
        CutList_StringGridMouseMove();
    else if (watched == edtRotate && e->type() == QEvent::KeyRelease)
        edtRotateKeyUp();
    return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Cut list

cut::Rows TfrmOption::gridRows() const
{
    // Reads every row, the header included; a missing item reads as an empty string, so each row
    // has kColumns entries.
    cut::Rows rows;
    for (int r = 0; r < CutList_StringGrid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < cut::kColumns; ++c) {
            const QTableWidgetItem *it = CutList_StringGrid->item(r, c);
            row << (it ? it->text() : QString());
        }
        rows << row;
    }
    return rows;
}

void TfrmOption::setGridRows(const cut::Rows &rows)
{
    // Setting the row count keeps existing items, which are reused, and cells without an item get
    // a new one.
    CutList_StringGrid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < cut::kColumns; ++c) {
            QTableWidgetItem *it = CutList_StringGrid->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                CutList_StringGrid->setItem(r, c, it);
            }
            it->setText(rows[r].value(c));
            // The header row is bold and has only ItemIsEnabled, so it cannot be selected.
            if (r == 0) {
                QFont f = it->font();
                f.setBold(true);
                it->setFont(f);
                it->setFlags(Qt::ItemIsEnabled);
            }
        }
    // Every rewrite of the grid recolours the header and fits the columns again.
    colourCutListHeader();
    fitCutListColumns();
}

void TfrmOption::colourCutListHeader()
{
    // Text and background from the same style, also after the style has changed.
    for (int c = 0; c < CutList_StringGrid->columnCount(); ++c)
        if (QTableWidgetItem *it = CutList_StringGrid->item(0, c)) {
            it->setBackground(palette().button());
            it->setForeground(palette().buttonText());
        }
}

void TfrmOption::ResetCutList()
{
    setGridRows(cut::freshRows());
    selectGridRow(1);
}

void TfrmOption::selectGridRow(int row)
{
    // Rows outside the grid are ignored. FHoverRow remembers the chosen row for the mouse-move
    // handler.
    if (row < 0 || row >= CutList_StringGrid->rowCount())
        return;
    CutList_StringGrid->setCurrentCell(row, 0);
    CutList_StringGrid->selectRow(row);
    FHoverRow = row;
}

void TfrmOption::SelStartEnd_ButtonMouseDown(QObject *Sender)
{
    // Works on a copy of the rows, with the header restored if the grid was empty.
    cut::Rows rows = gridRows();
    if (rows.isEmpty())
        rows.append(cut::headerRow());
    if (rows.size() < 2) {
        // Header only: the new range needs its empty row.
        rows.append(cut::emptyRow());
        setGridRows(rows);
        selectGridRow(1);
    }
    const int last = int(rows.size()) - 1;
    // With no data row chosen (the header or none), the last row, the empty one, takes the range.
    int R = CutList_StringGrid->currentRow();
    if (R < 1)
        R = last;
    const int left = RangeSlider2->LeftPosition(), right = RangeSlider2->RightPosition();
    // A range in the last row is new and is checked for overlap; a range in any other row replaces
    // a stored one after a confirmation.
    const bool isNew = R == last;
    if (isNew) {
        if (cut::overlappingRow(rows, left, right) >= 0 &&
            !FCtx.prompt.question(
                QStringLiteral(
                    "Bereich überschneidet sich mit einem bereits festgelegten Bereich ! Trotzdem anlegen ?"),
                this))
            return;
    } else if (!FCtx.prompt.question(QStringLiteral("Soll der gewählte Bereich jetzt ändert werden ?"),
                                     this)) {
        return;
    }
    // The selection's times become the stored ones. An end of 0 stores nothing, though a
    // header-only grid has already been given its empty row above.
    FStartTime = SelectionStartPTS;
    FEndTime = SelectionEndPTS;
    if (FEndTime == 0)
        return;
    Delete_Button->setEnabled(true);
    // rangeRow fills row R. Columns 2, 3, 5 and 6 hold the left position, start PTS, right
    // position and end PTS, as CutList_StringGridClickCell reads them.
    rows[R] = cut::rangeRow(R, FStartTime, left, FEndTime, right);
    // A filled last row gets an empty row after it, so the next range has a place, and the
    // selection moves to the grid's last row.
    if (!rows.last().value(5).isEmpty())
        rows.append(cut::emptyRow());
    setGridRows(rows);
    selectGridRow(int(rows.size()) - 1);

    activeThumb() = 1;
    StepBackward = false;
    // The bar is locked while frames are decoded and thumbnails change, and is repainted once by
    // PaintRangeBar below.
    Show_ImageEnView->setUpdatesLocked(true);
    // Decode forward to the range's first frame, so thumb, texts and thumbnail show the range's
    // own start even when the seek lands on the key frame before it.
    if (seekWithFallback(SelectionStartPTS) && Sender != btnOk) {
        // From btnOk the seek still runs, but no frame is decoded forward.
        while (FSource->Decode(-1)) {
            if (SelectionStartPTS <= 0 || FSource->FrameInfo().PTS >= SelectionStartPTS) {
                ShowCurrentFrame();
                break;
            }
        }
    }

    // An edited row replaces its own thumbnail, index R − 1 (row 3 gives 2). A first range stored
    // by the button replaces thumbnail 0 when one exists. Otherwise a new thumbnail is appended.
    int thumb;
    if (!isNew) {
        thumb = R - 1;
        ImageEnMView1->setImage(thumb, PreviewPicture());
    } else if (Sender == SelStartEnd_Button && R == 1 && ImageEnMView1->imageCount() > 0) {
        thumb = 0;
        ImageEnMView1->setImage(0, PreviewPicture());
    } else {
        thumb = ImageEnMView1->appendImage(PreviewPicture());
    }
    PaintRangeBar();
    Show_ImageEnView->setUpdatesLocked(false);
    QApplication::processEvents();
    // The texts come from the stored range: the release of the button may have run in the
    // pending messages above and moved the thumbs (and their time fields) to the next proposal.
    const cut::ThumbTexts texts = cut::thumbTexts(rows[R], int(rows.size()) - 2);
    ImageEnMView1->setTexts(thumb, texts.top, texts.info, texts.bottom);
    chkCutClip->setChecked(true);
}

void TfrmOption::PaintRangeBar()
{
    // The bar is painted over in RangeBarColor, then each stored range's positions are scaled by
    // BarPixelsPerFrame into rectangles on it.
    QImage &bar = Show_ImageEnView->bitmap();
    cut::Rows rows = gridRows();
    cut::paintBar(bar, FCtx.values.RangeBarColor, cut::barRects(rows, BarPixelsPerFrame));
    Show_ImageEnView->update();
}

void TfrmOption::SelStartEnd_ButtonMouseUp()
{
    // After a range is stored, the slider moves to the next proposal. The right thumb is set under
    // FChanging, so nothing is decoded for it. The left thumb is set with FChanging off, so its
    // frame is decoded. divposr keeps the stored end for New_ButtonClick.
    FChanging = true;
    divposr = RangeSlider2->RightPosition();
    divposl = RangeSlider2->LeftPosition();
    activeThumb() = 2;
    const cut::Proposal p = cut::proposeNext(RangeSlider2->Max(), int(divposr));
    RangeSlider2->setRightPosition(p.right);
    FChanging = false;
    activeThumb() = 1;
    RangeSlider2->setLeftPosition(p.left);
    // Both times are recomputed, truncated, from the final positions: position 50 of 250 in a
    // 10,000,000 µs video gives 2,000,000 µs.
    SelectionStartPTS =
        nav::positionToTimeTrunc(RangeSlider2->LeftPosition(), RangeSlider2->Max(), FDuration);
    SelectionEndPTS = nav::positionToTimeTrunc(RangeSlider2->RightPosition(), RangeSlider2->Max(), FDuration);
    showSelectionTimes();
}

void TfrmOption::New_ButtonClick()
{
    // The right thumb is set before the left, so a start beyond the old right thumb is not
    // refused.
    const cut::Proposal p =
        cut::proposeFurther(RangeSlider2->LeftPosition(), RangeSlider2->RightPosition(), int(divposr));
    RangeSlider2->setRightPosition(p.right);
    RangeSlider2->setLeftPosition(p.left);
    cut::Rows rows = gridRows();
    // Only a last row with a position in column 2 gets a new empty row after it; an empty last row
    // is reused.
    if (!rows.isEmpty() && !rows.last().value(2).isEmpty()) {
        rows.append(cut::emptyRow());
        setGridRows(rows);
    }
    selectGridRow(CutList_StringGrid->rowCount() - 1);
    Delete_Button->setEnabled(true);
}

void TfrmOption::Delete_ButtonClick()
{
    cut::Rows rows = gridRows();
    // The result tells which thumbnail to drop, whether Delete stays enabled and whether the whole
    // video must become the range again.
    const cut::DeleteResult res = cut::deleteRow(rows, CutList_StringGrid->currentRow());
    if (res.removedThumb >= 0)
        ImageEnMView1->removeImage(res.removedThumb);
    setGridRows(rows);
    PaintRangeBar();
    if (!res.deleteEnabled)
        Delete_Button->setEnabled(false);
    if (res.wholeVideoAgain) {
        // No range and no empty row left: the whole video becomes the only range again.
        selectGridRow(CutList_StringGrid->rowCount() - 1);
        RangeSlider2->setLeftPosition(0);
        RangeSlider2->setRightPosition(RangeSlider2->Max());
        // With Delete_Button as sender, the start frame is decoded forward and, since the sender
        // is not SelStartEnd_Button, a thumbnail is appended.
        SelStartEnd_ButtonMouseDown(Delete_Button);
        rows = gridRows();
        cut::renumber(rows);
        setGridRows(rows);
    }
    selectGridRow(CutList_StringGrid->rowCount() - 1);
}

void TfrmOption::CutList_StringGridClickCell(int ARow, int ACol)
{
    selectGridRow(ARow);
    CutList_StringGrid->viewport()->update();
    const QTableWidgetItem *clicked = CutList_StringGrid->item(ARow, ACol);
    // Clicks on the header or on an empty cell only select.
    if (!clicked || clicked->text().isEmpty() || ARow <= 0)
        return;
    const QStringList row = gridRows().value(ARow);
    // The thumbs and times are set from the row under FChanging, so no frame is decoded until
    // SeekAndShow at the end.
    FChanging = true;
    activeThumb() = 1;
    RangeSlider2->setLeftPosition(row.value(2).toInt());
    LastLeftPosition = RangeSlider2->LeftPosition();
    FStartTime = row.value(3).toLongLong();
    SelectionStartPTS = FStartTime;
    RangeSlider2->setRightPosition(row.value(5).toInt());
    LastRightPosition = RangeSlider2->RightPosition();
    FEndTime = row.value(6).toLongLong();
    // The thumbs show the row's range, so its end is the selection's end too (a change stored
    // next takes the end it shows).
    SelectionEndPTS = FEndTime;
    showSelectionTimes();
    FChanging = false;
    // A start beyond the old right thumb was refused above; now the right thumb allows it.
    RangeSlider2->setLeftPosition(row.value(2).toInt());
    // Shows the range's start frame. With the left thumb active, ShowCurrentFrame puts the thumb
    // on that frame's position.
    SeekAndShow(row.value(3).toLongLong());
}

void TfrmOption::CutList_StringGridMouseMove()
{
    // Keep the row chosen last highlighted; never the header, never past the grid.
    if (FHoverRow >= 1 && FHoverRow < CutList_StringGrid->rowCount() &&
        CutList_StringGrid->currentRow() != FHoverRow)
        selectGridRow(FHoverRow);
}

void TfrmOption::ImageEnMView1ImageSelect(int idx)
{
    // Thumbnail i belongs to grid row i + 1, the row after the header.
    CutList_StringGridClickCell(idx + 1, 0);
    selectGridRow(idx + 1);
}

void TfrmOption::btnOkClick()
{
    // With the header and one row only, the current selection is stored through the button's own
    // path before closing. btnOk as sender skips the forward decode.
    if (CutList_StringGrid->rowCount() == 2)
        SelStartEnd_ButtonMouseDown(btnOk);
    QApplication::processEvents();
    done(QDialog::Accepted);
}

void TfrmOption::btnCancelClick()
{
    done(QDialog::Rejected);
}

void TfrmOption::Button1Click()
{
    if (!FSource)
        return;
    const QString name = FSource->FileName();
    if (name.isEmpty())
        return;
    // No shell dialog asks here, so the window asks, naming the file, before it goes to the trash.
    if (!FCtx.prompt.question(
            QStringLiteral("Soll die Datei \"%1\" in den Papierkorb verschoben werden ?").arg(name), this))
        return;
    // The source closes the file first, so it no longer holds the file open when the file is moved
    // or removed.
    FSource->CloseFile();
    if (moveToUserTrash(name) != TrashOutcome::Moved) {
        // No trash for it: deleting for good is the user's decision, never a silent one.
        if (FCtx.prompt.question(QStringLiteral("Die Datei \"%1\" kann nicht in den Papierkorb verschoben "
                                                "werden. Soll sie endgültig gelöscht werden ?")
                                     .arg(name),
                                 this) &&
            !QFile::remove(name))
            FCtx.prompt.warning(QStringLiteral("Die Datei \"%1\" konnte nicht gelöscht werden !").arg(name),
                                this);
    }
    // Once the first question is answered yes, the dialog closes as rejected, also when deletion
    // was declined or failed.
    done(QDialog::Rejected);
}

void TfrmOption::CorrectionRebuild()
{
    if (!Show_ImageEnView->bitmap().isNull())
        Show_ImageEnView->bitmap().fill(FCtx.values.RangeBarColor);
    const cut::Rows rows = gridRows();
    // For each stored range (a row with a position in column 2), its start frame is decoded and
    // its preview appended, so thumbnail i again matches row i + 1.
    for (int r = 1; r < rows.size(); ++r) {
        if (rows[r].value(2).isEmpty())
            continue;
        SeekAndShow(rows[r].value(3).toLongLong());
        ImageEnMView1->appendImage(PreviewPicture());
    }
    PaintRangeBar();
    // Clicking the first stored range puts its thumbs, times and start frame in place.
    if (rows.size() > 1 && !rows[1].value(2).isEmpty())
        CutList_StringGridClickCell(1, 0);
    ImageEnMView1->setSelectedIndex(0);
}

// ---------------------------------------------------------------------------------------------
// Settings

OpFrmSettings TfrmOption::currentSettings() const
{
    OpFrmSettings s;
    s.Top = y();
    s.Left = x();
    s.Height = height();
    s.Width = width();
    s.Watermark = Watermark_FileName->text();
    s.WatermarkPos = WatermarkPosition->itemIndex();
    s.OwnText = My_TextEdit->text();
    s.OwnTextColor = bgrFromColor(Text_ColorButton->color());
    s.OwnTextTime = TextTime_SpinEdit->time();
    s.OwnTextPos = TextPosition->itemIndex();
    // The text layer's free position lives in the shared program values, not in a control.
    s.PosX = FCtx.values.TextPosX;
    s.PosY = FCtx.values.TextPosY;
    s.TextFont = TextLayer_Font->currentText();
    s.TextFontSize = QString::number(TextLayer_Fontsize->value());
    s.Bold = Bold_AdvGlowButton->isChecked();
    s.Italic = Italic_AdvGlowButton->isChecked();
    s.Underline = Underline_AdvGlowButton->isChecked();
    // True while the settings panel shows rather than the text panel.
    s.TextOrColor = !Panel1->isHidden();
    return s;
}

void TfrmOption::applySettings(const OpFrmSettings &s)
{
    // Position of the frame, size of the client area: the same pair is written back.
    move(s.Left, s.Top);
    resize(s.Width, s.Height);
    Watermark_FileName->setText(s.Watermark);
    // The name's change handler runs at once, as typing would run it.
    Watermark_FileNameChange();
    WatermarkPosition->setItemIndex(s.WatermarkPos);
    CheckWatermarkPicture();
    My_TextEdit->setText(s.OwnText);
    Text_ColorButton->setColor(colorFromBgr(s.OwnTextColor));
    // An invalid stored time keeps the time the control shows.
    if (s.OwnTextTime.isValid())
        TextTime_SpinEdit->setTime(s.OwnTextTime);
    TextPosition->setItemIndex(s.OwnTextPos);
    FCtx.values.TextPosX = s.PosX;
    FCtx.values.TextPosY = s.PosY;
    TextLayer_Font->setCurrentFont(QFont(s.TextFont));
    TextLayer_Font->setEditText(s.TextFont); // keep the stored name even when the font is missing here
    bool ok = false;
    // The size is taken only if the text parses as an integer; the spin box keeps it within 5 to
    // 100.
    const int size = s.TextFontSize.trimmed().toInt(&ok);
    if (ok)
        TextLayer_Fontsize->setValue(size);
    Bold_AdvGlowButton->setChecked(s.Bold);
    Italic_AdvGlowButton->setChecked(s.Italic);
    Underline_AdvGlowButton->setChecked(s.Underline);
    Panel1->setVisible(s.TextOrColor);
    Panel2->setVisible(!s.TextOrColor);
}

void TfrmOption::RW_Ini(bool read_ini)
{
    // Without a settings file nothing is read or written.
    const QString path = FCtx.values.settingsFile;
    if (path.isEmpty())
        return;
    if (read_ini) {
        // Keys that cannot be read keep what the controls show now.
        OpFrmSettings s = currentSettings();
        readSettingsFile(path, s, FCtx.values.programFolder);
        applySettings(s);
        // Marks that this run's values came from the file, which allows the write on close.
        FSettingsRead = true;
        return;
    }
    // Never write the section over stored values this run has not read.
    if (!FSettingsRead)
        return;
    // Writes the controls' values as they are now, including the window's position and size.
    writeSettingsFile(path, currentSettings());
}
