// Format presets: the two-level menu, applying a choice to the parameter window, the note
// while tasks are listed, re-applying the last choice at start-up.

#include "ScriptedPrompt.h"
#include "common/ProgramValues.h"
#include "params/FormatPresets.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

using namespace vidmaro;

Q_DECLARE_METATYPE(vidmaro::ParamChoices)

namespace {

// Each test builds its own fixture, so the settings file sits in a fresh temporary directory and
// every choice the presets write goes there rather than to a shared file.
struct Fixture {
    QTemporaryDir dir;
    ProgramValues values;
    ScriptedPrompt prompt;
    // Built from the two members above it, which are declared first and so are already constructed
    // when the context is made.
    AppContext ctx{values, prompt, {}};
    // The path is set before any test builds a TParam_Form, so the settings written by a choice
    // land in this directory; applyToWindow reads that file back afterwards.
    Fixture() { values.settingsFile = dir.filePath(QStringLiteral("Vidmaro.ini")); }
};

// A parameter window state far from every preset, to see what a choice changes and keeps.
ParamChoices busyChoices()
{
    // Every field differs from what the presets set, so apply_data can tell what a choice changes
    // from what it keeps. Volume, bit rates, threadMode, taskCount and priority are expected to
    // survive every choice unchanged.
    ParamChoices c;
    c.format = 23;
    c.norm = 2;
    c.aspectRatio = 3;
    c.frameSize = 7;
    c.frameRate = 5;
    c.volumeChecked = true;
    c.volumeText = QStringLiteral("300");
    c.audioChannels = 2;
    c.audioSampleRate = 4;
    c.videoCodec = 1;
    c.audioCodec = 3;
    c.videoBitRate = QStringLiteral("999");
    c.audioBitRate = QStringLiteral("77");
    c.speed = 5;
    c.threadMode = false;
    c.taskCount = 1;
    c.priority = 1;
    return c;
}

// The runs of blanks are part of each title and are compared exactly. FLV and MOV are expected to
// carry these same eight titles.
const QString mp4Titles[8] = {
    QStringLiteral("Wie Originalvideo"),
    QStringLiteral("QSXGA 2560x2048            H.264/AAC"),
    QStringLiteral("HD 1080p 1920x1080        H.264/AAC"),
    QStringLiteral("HD 720p 1280x960            H.264/AAC"),
    QStringLiteral("HD 720p 1280x720            H.264/AAC"),
    QStringLiteral("DVD-Qualität 720x576      H.264/AAC"),
    QStringLiteral("TV-Qualität 640x480         H.264/AAC"),
    QStringLiteral("Mobile Qualität 320x240  H.264/AAC"),
};

} // namespace

class TestFormatPresets : public QObject {
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void titles_data();
    void titles();
    void menu();
    void menuLooks();
    void menuPosition();

    void apply_data();
    void apply();
    void applyToWindow();
    void invalidChoices();
    void note_data();
    void note();
    void reapplyLastAtStartup();
    void menuActionApplies();
};

// One row per preset entry. The caption is what the submenu shows and the heading is its label
// inside. "MWV Formate" for entry 3 is the expected text as written. Entry 9 is hidden and holds
// no qualities. DVD holds only qualities 0 to 2, with 0 hidden.
void TestFormatPresets::entries_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QList<int>>("qualityNumbers");
    QTest::addColumn<QList<int>>("hiddenQualities");
    const QList<int> eight = {0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("0") << 0 << "AVI"
                       << "AVI Formate" << false << eight << QList<int>{};
    QTest::newRow("1") << 1 << "MP4"
                       << "MP4 Formate" << false << eight << QList<int>{};
    QTest::newRow("2") << 2 << "MKV"
                       << "MKV Formate" << false << eight << QList<int>{};
    QTest::newRow("3") << 3 << "WMV"
                       << "MWV Formate" << false << eight << QList<int>{1};
    QTest::newRow("4") << 4 << "3GP"
                       << "3GP Formate" << false << eight << QList<int>{1};
    QTest::newRow("5") << 5 << "FLV"
                       << "FLV Formate" << false << eight << QList<int>{};
    QTest::newRow("6") << 6 << "SWF"
                       << "SWF Formate" << false << eight << QList<int>{1};
    QTest::newRow("7") << 7 << "MOV"
                       << "MOV Formate" << false << eight << QList<int>{};
    QTest::newRow("8") << 8 << "DVD"
                       << "DVD Formate" << false << QList<int>{0, 1, 2} << QList<int>{0};
    QTest::newRow("9") << 9 << "VCD"
                       << "VOB Formate" << true << QList<int>{} << QList<int>{};
    QTest::newRow("10") << 10 << "OGV"
                        << "OGV Formate" << false << eight << QList<int>{1};
}

void TestFormatPresets::entries()
{
    QFETCH(int, number);
    QFETCH(QList<int>, qualityNumbers);
    QFETCH(QList<int>, hiddenQualities);
    // The list always holds 11 entries, and the entry at index n must carry number n, so the tests
    // below can use the position as the entry number.
    QCOMPARE(presetEntries().size(), 11);
    const PresetEntry &e = presetEntries().at(number);
    QCOMPARE(e.number, number);
    QTEST(e.caption, "caption");
    QTEST(e.heading, "heading");
    QTEST(e.hidden, "hidden");
    // Quality numbers are gathered in list order, and the hidden ones separately, to compare
    // against the two list columns of the row.
    QList<int> numbers, hidden;
    for (const PresetQuality &q : e.qualities) {
        numbers << q.number;
        if (q.hidden)
            hidden << q.number;
    }
    QCOMPARE(numbers, qualityNumbers);
    QCOMPARE(hidden, hiddenQualities);
}

void TestFormatPresets::titles_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("title");
    // addRow formats the row name; each quality q yields three rows whose expected title is the
    // same MP4 title.
    for (int q = 0; q < 8; ++q) {
        QTest::addRow("MP4 %d", q) << 1 << q << mp4Titles[q];
        QTest::addRow("FLV %d like MP4", q) << 5 << q << mp4Titles[q];
        QTest::addRow("MOV %d like MP4", q) << 7 << q << mp4Titles[q];
    }
    QTest::newRow("AVI 1") << 0 << 1 << "QSXGA 2560x2048            XVID/MP3";
    QTest::newRow("AVI 7") << 0 << 7 << "Mobile Qualität 320x240   XVID/MP3";
    QTest::newRow("MKV 1") << 2 << 1 << "QSXGA 2560x2048              LIBX264/AC3";
    QTest::newRow("MKV 7") << 2 << 7 << "Mobile Qualität 320x240   LIBX264/AC3";
    QTest::newRow("WMV 1 hidden") << 3 << 1 << "4k 4096x2160         H.264/AAC";
    QTest::newRow("WMV 5") << 3 << 5 << "DVD-Qualität 720x576       WMV2/WMAV2";
    QTest::newRow("3GP 3") << 4 << 3 << "HD 720p 1280x950            H.264/AAC";
    QTest::newRow("SWF 2") << 6 << 2 << "HD 1080p 1920x1080         FLV/MP3";
    QTest::newRow("SWF 7") << 6 << 7 << "Mobile Qualität 320x240  FLV/MP3";
    QTest::newRow("DVD 0 hidden") << 8 << 0 << "Wie Originalvideo ";
    QTest::newRow("DVD 1") << 8 << 1 << "DVD-Qualität PAL 720x576        PAL/PCMDV";
    QTest::newRow("DVD 2") << 8 << 2 << "DVD-Qualität NTSC 720x576   NTSC/PCMDV";
    QTest::newRow("OGV 1 hidden") << 10 << 1 << "4k 4096x2160 ";
    QTest::newRow("OGV 2") << 10 << 2 << "HD 1080p 1920x1080      libvorbis/libtheora";
    QTest::newRow("OGV 7") << 10 << 7 << "Mobile Qualität 320x240   libvorbis/libtheora";
}

void TestFormatPresets::titles()
{
    QFETCH(int, entry);
    QFETCH(int, quality);
    QFETCH(QString, title);
    const PresetEntry &e = presetEntries().at(entry);
    // The quality at position q must carry number q, so indexing by position matches the quality
    // number used everywhere else.
    QCOMPARE(e.qualities.at(quality).number, quality);
    QCOMPARE(e.qualities.at(quality).title, title);
    // The format text is caption, " - ", title. For example, entry 1 with quality 0 gives "MP4 -
    // Wie Originalvideo".
    QCOMPARE(presetFormatText(entry, quality), e.caption + QStringLiteral(" - ") + title);
}

void TestFormatPresets::menu()
{
    Fixture f;
    TParam_Form form(f.ctx);
    FormatPresets presets(f.ctx, form);
    QMenu menu;
    // This action is added before building. The headings check below accepts only "Wähle
    // Videoformat", so it fails if the left-over action is still in the menu afterwards.
    menu.addAction(QStringLiteral("left over"));
    presets.buildMenu(&menu);

    QList<QMenu *> subs;
    QStringList headings;
    // Top-level actions split into submenus (one per entry) and plain labels; separators are
    // ignored.
    for (QAction *a : menu.actions()) {
        if (a->menu())
            subs << a->menu();
        else if (!a->isSeparator())
            headings << a->text();
    }
    QCOMPARE(headings, QStringList{QStringLiteral("Wähle Videoformat")});
    QCOMPARE(subs.size(), 11);
    for (int i = 0; i < subs.size(); ++i) {
        QAction *entry = subs[i]->menuAction();
        QCOMPARE(entry->property("presetFormat").toInt(), i);
        QCOMPARE(entry->text(), presetEntries().at(i).caption);
        // Entry 9 must be both invisible and disabled, so it can never be chosen from the menu.
        QCOMPARE(entry->isVisible(), i != 9);
        QCOMPARE(entry->isEnabled(), i != 9);
        QStringList subHeadings;
        QList<int> visible;
        for (QAction *a : subs[i]->actions()) {
            if (a->isSeparator())
                continue;
            // Actions without a "presetSize" property are labels, not choices: each must be a
            // QWidgetAction and make up the submenu's heading.
            if (!a->property("presetSize").isValid()) {
                subHeadings << a->text();
                QVERIFY(qobject_cast<QWidgetAction *>(a)); // a label, no choice
                continue;
            }
            QCOMPARE(a->property("presetFormat").toInt(), i);
            QCOMPARE(a->text(), presetEntries().at(i).qualities.at(a->property("presetSize").toInt()).title);
            // A choice is hidden exactly when it is disabled, so only visible entries are counted
            // as offered.
            QCOMPARE(a->isVisible(), a->isEnabled());
            if (a->isVisible())
                visible << a->property("presetSize").toInt();
        }
        QCOMPARE(subHeadings, QStringList{presetEntries().at(i).heading});
        // The visible qualities mirror the hidden lists of entries_data. DVD drops 0, leaving 1
        // and 2. WMV, 3GP, SWF and OGV drop 1. Entry 9 shows nothing.
        if (i == 8)
            QCOMPARE(visible, (QList<int>{1, 2}));
        else if (i == 9)
            QVERIFY(visible.isEmpty());
        else if (i == 3 || i == 4 || i == 6 || i == 10)
            QCOMPARE(visible, (QList<int>{0, 2, 3, 4, 5, 6, 7}));
        else
            QCOMPARE(visible, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

void TestFormatPresets::menuLooks()
{
    // The menus must size to their titles (runs of blanks included) without cutting them.
    Fixture f;
    TParam_Form form(f.ctx);
    FormatPresets presets(f.ctx, form);
    QMenu menu;
    presets.buildMenu(&menu);
    // The menus must be shown on screen before their action geometry means anything, so both are
    // popped up and waited for.
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // The test relies on the MP4 submenu being the fourth top-level action.
    QMenu *mp4 = menu.actions().at(3)->menu();
    QVERIFY(mp4);
    QCOMPARE(mp4->title(), QStringLiteral("MP4"));
    mp4->popup(QPoint(menu.width() + 10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(mp4));
    // Each item's width must be at least the advance of its whole text, blanks included. A
    // narrower item would cut the title.
    for (QAction *a : mp4->actions())
        if (!a->isSeparator())
            QVERIFY2(mp4->actionGeometry(a).width() >= mp4->fontMetrics().horizontalAdvance(a->text()),
                     qPrintable(a->text()));
    // Screenshots are saved only when this environment variable names a directory; otherwise the
    // test just checks the widths.
    const QString out = qEnvironmentVariable("VIDMARO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        menu.grab().save(out + QStringLiteral("/presetmenu.png"));
        mp4->grab().save(out + QStringLiteral("/presetmenu_mp4.png"));
    }
    mp4->close();
    menu.close();
}

void TestFormatPresets::menuPosition()
{
    QMainWindow main;
    auto *central = new QWidget(&main);
    auto *field = new QWidget(central);
    main.setCentralWidget(central);
    field->move(120, 30);
    main.setGeometry(200, 300, 1000, 740);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QRect frame = main.frameGeometry();
    // The menu's x is the frame's left edge plus the field's x within the window. Its y is 512
    // above the frame's bottom. For example, a frame at y 270 that is 770 high gives y 528.
    const QPoint p = FormatPresets::menuPosition(&main, field);
    QCOMPARE(p.x(), frame.x() + field->mapTo(&main, QPoint()).x());
    QCOMPARE(p.y(), frame.y() + frame.height() - 512);
    // mapTo adds the central widget's own offset inside the main window, so the field's x is at
    // least its 120 within the central widget.
    QVERIFY(field->mapTo(&main, QPoint()).x() >= 120);
}

namespace {
// Expected indices in grpFormats, grpVideoCodec and grpAudioCodec after choosing an entry.
struct EntryRow {
    int format;
    int videoCodec; // -1: unchanged
    int audioCodec;
};
// grpFormats / grpVideoCodec / grpAudioCodec per preset entry.
EntryRow expectedEntry(int i)
{
    // Default covers entries 9 and 10. Entry 9 has no qualities, so only OGV (10) yields rows from
    // it; its format index 9 is what applyToWindow sees.
    switch (i) {
    case 0:
        return {3, 2, 4};
    case 1:
        return {8, 3, 1};
    case 2:
        return {6, 3, 2};
    case 3:
        return {14, -1, -1};
    case 4:
        return {2, 3, 1};
    case 5:
        return {4, 3, 1};
    case 6:
        return {13, -1, 4};
    case 7:
        return {7, 3, 1};
    case 8:
        return {1, -1, -1};
    default:
        return {9, -1, -1};
    }
}
} // namespace

void TestFormatPresets::apply_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("quality");
    QTest::addColumn<ParamChoices>("expected");

    // Every entry and every quality number it holds, from the busy state.
    for (const PresetEntry &e : presetEntries()) {
        for (const PresetQuality &q : e.qualities) {
            ParamChoices c = busyChoices();
            const EntryRow r = expectedEntry(e.number);
            c.format = r.format;
            if (r.videoCodec >= 0)
                c.videoCodec = r.videoCodec;
            if (r.audioCodec >= 0)
                c.audioCodec = r.audioCodec;
            // Only the DVD entry sets the norm, to the quality number: 1 for the PAL title, 2 for
            // the NTSC one.
            if (e.number == 8)
                c.norm = q.number;
            // Quality 0 gives frame size 0. Entries 0 to 7 use the quality number as the frame
            // size. DVD and OGV always use 5, so OGV 1080p gets the "720x576 - DVD" item, as
            // applyToWindow checks.
            c.frameSize = q.number == 0 ? 0 : (e.number <= 7 ? q.number : 5);
            // Quality 0 puts codecs, frame rate, channels, sample rate and aspect back to 0. This
            // overrides the codecs the entry's row set just above.
            if (q.number == 0)
                c.videoCodec = c.audioCodec = c.frameRate = c.audioChannels = c.audioSampleRate =
                    c.aspectRatio = 0;
            // Every choice sets the speed slider back to 0, whatever the entry.
            c.speed = 0;
            QTest::addRow("%s %d", qPrintable(e.caption), q.number) << e.number << q.number << c;
        }
    }
}

void TestFormatPresets::apply()
{
    QFETCH(int, entry);
    QFETCH(int, quality);
    QFETCH(ParamChoices, expected);
    ParamChoices c = busyChoices();
    // The choice is applied to a plain ParamChoices without any window. The whole struct is
    // compared, then the chosen strings in the outcome, which are the lowercased captions of the
    // expected choices.
    const PresetOutcome out = applyPresetChoice(c, entry, quality);
    QCOMPARE(c, expected);
    QCOMPARE(out.formatText, presetFormatText(entry, quality));
    QCOMPARE(out.chosen.videoCodec, expected.videoCodecCaption().toLower());
    QCOMPARE(out.chosen.frameSize, expected.frameSizeCaption().toLower());
    // Channels stay "Stereo" from the busy state unless the quality resets them.
    QCOMPARE(out.chosen.audioCodec, expected.audioCodecCaption().toLower());
}

void TestFormatPresets::applyToWindow()
{
    Fixture f;
    TParam_Form form(f.ctx);
    FormatPresets presets(f.ctx, form);
    // Two spies: the presets' own signal must fire once per choice, while the window's signal must
    // stay silent throughout.
    QSignalSpy text(&presets, &FormatPresets::formatTextChanged);
    QSignalSpy windowText(&form, &TParam_Form::formatTextChanged);

    // OGV 1080p: format OGG with the DVD size, not 1920x1080.
    QVERIFY(presets.applyChoice(10, 2));
    QCOMPARE(form.grpFormats->itemIndex(), 9);
    QCOMPARE(form.cboFrameSize->currentText(), QStringLiteral("720x576 - DVD"));
    QCOMPARE(text.size(), 1);
    QCOMPARE(text.last().first().toString(),
             QStringLiteral("OGV - HD 1080p 1920x1080      libvorbis/libtheora"));
    QCOMPARE(windowText.size(), 0);
    // The last choice is remembered in the program values as entry and quality indices.
    QCOMPARE(f.values.presetFormatIndex, 10);
    QCOMPARE(f.values.presetSizeIndex, 2);

    // DVD NTSC keeps the encoder choices.
    ParamChoices c = form.choices();
    // DVD leaves the codecs unchanged (-1 in its row), so they are set first to see them kept.
    // Codec 3 and audio codec 1 are recorded as "h264" and "aac".
    c.videoCodec = 3;
    c.audioCodec = 1;
    form.setChoices(c);
    QVERIFY(presets.applyChoice(8, 2));
    QCOMPARE(form.grpFormats->itemIndex(), 1);
    QCOMPARE(form.grpNorm->itemIndex(), 2);
    QCOMPARE(form.cboFrameSize->currentIndex(), 5);
    QCOMPARE(form.grpVideoCodec->itemIndex(), 3);
    QCOMPARE(form.grpAudioCodec->itemIndex(), 1);
    QCOMPARE(f.values.chosenVideoCodec, QStringLiteral("h264"));
    QCOMPARE(f.values.chosenAudioCodec, QStringLiteral("aac"));
    QCOMPARE(f.values.chosenFrameSize, QStringLiteral("720x576 - dvd"));

    // Audio "Ohne" records a single blank as the chosen audio encoder; the speed goes to 0.
    c = form.choices();
    // Channels 3 is the "Ohne" case. With it the chosen audio encoder becomes a single blank,
    // while the video encoder from 3GP's row still reads "h264".
    c.audioChannels = 3;
    c.speed = 4;
    form.setChoices(c);
    QVERIFY(presets.applyChoice(4, 3));
    // 3GP quality 3 uses frame size 3, the "1280x960   - HD" item, with its blanks as shown.
    QCOMPARE(form.cboFrameSize->currentText(), QStringLiteral("1280x960   - HD"));
    QCOMPARE(f.values.chosenAudioCodec, QStringLiteral(" "));
    QCOMPARE(f.values.chosenVideoCodec, QStringLiteral("h264"));
    QCOMPARE(form.Speed_AdvTrackBar->value(), 0);
    QCOMPARE(form.Label1->text(), QStringLiteral("Videospeed: 1 = Original"));
    QCOMPARE(f.values.speedFactor, QStringLiteral("1"));

    // MKV "Wie Originalvideo": everything on Quelle, bit rates and thread options kept.
    c = form.choices();
    // Bit rate and thread mode are set before choosing quality 0, to show that even the full reset
    // to source values leaves them alone.
    c.videoBitRate = QStringLiteral("4096");
    c.threadMode = false;
    form.setChoices(c);
    QVERIFY(presets.applyChoice(2, 0));
    QCOMPARE(form.grpFormats->itemIndex(), 6);
    QCOMPARE(form.grpVideoCodec->itemIndex(), 0);
    QCOMPARE(form.grpAudioCodec->itemIndex(), 0);
    QCOMPARE(form.grpAudioChannels->itemIndex(), 0);
    QCOMPARE(form.cboFrameSize->currentIndex(), 0);
    QCOMPARE(form.choices().videoBitRate, QStringLiteral("4096"));
    QVERIFY(!form.choices().threadMode);
    QCOMPARE(f.values.chosenVideoCodec, QStringLiteral("quelle"));
    QCOMPARE(f.values.chosenAudioCodec, QStringLiteral("quelle"));
    QCOMPARE(f.values.chosenFrameSize, QStringLiteral("quelle"));
    QCOMPARE(text.last().first().toString(), QStringLiteral("MKV - Wie Originalvideo"));
    QCOMPARE(windowText.size(), 0);
    // No note was prompted here: encoderHasTasks is left as the presets were constructed.
    QVERIFY(f.prompt.shown.isEmpty());

    // Every choice writes the parameter window's settings at once.
    QFile ini(f.values.settingsFile);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    QVERIFY(stored.contains("VFormat=6"));
    QVERIFY(stored.contains("VideoCodec=0"));
    QVERIFY(stored.contains("VideoBitRate=4096"));
    QVERIFY(stored.contains("ThreadMode=0"));
}

void TestFormatPresets::invalidChoices()
{
    Fixture f;
    TParam_Form form(f.ctx);
    FormatPresets presets(f.ctx, form);
    QSignalSpy text(&presets, &FormatPresets::formatTextChanged);
    const ParamChoices before = form.choices();
    // Rejected choices are: the hidden entry with no qualities, a quality past MP4's eight,
    // entries below 0 and past 10, and DVD quality 3 beyond its three.
    for (const QPoint &choice : {QPoint(9, 0), QPoint(1, 8), QPoint(-1, 0), QPoint(11, 1), QPoint(8, 3)})
        QVERIFY(!presets.applyChoice(choice.x(), choice.y()));
    QCOMPARE(form.choices(), before);
    QCOMPARE(text.size(), 0);
    // The stored indices stay at their starting values, entry 1 and quality 3, which note_data and
    // reapplyLastAtStartup also take as the last choice.
    QCOMPARE(f.values.presetFormatIndex, 1);
    QCOMPARE(f.values.presetSizeIndex, 3);
}

void TestFormatPresets::note_data()
{
    QTest::addColumn<bool>("tasks");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("shown");
    // The last choice is MP4 (1), quality 3.
    QTest::newRow("other format and quality") << true << 2 << 4 << true;
    QTest::newRow("same format, other quality") << true << 1 << 4 << false;
    QTest::newRow("other format, same quality") << true << 2 << 3 << false;
    QTest::newRow("same choice") << true << 1 << 3 << false;
    QTest::newRow("no tasks") << false << 2 << 4 << false;
}

void TestFormatPresets::note()
{
    QFETCH(bool, tasks);
    QFETCH(int, entry);
    QFETCH(int, quality);
    QFETCH(bool, shown);
    Fixture f;
    TParam_Form form(f.ctx);
    FormatPresets presets(f.ctx, form);
    // encoderHasTasks is a replaceable callable; each row decides whether tasks appear to be
    // listed.
    presets.encoderHasTasks = [tasks] { return tasks; };
    QVERIFY(presets.applyChoice(entry, quality));
    QCOMPARE(f.prompt.texts(),
             shown ? QStringList{QStringLiteral("Das neue Format wird erst beim nächsten Video aktiv !")}
                   : QStringList());
    // The choice is applied anyway.
    QCOMPARE(f.values.presetFormatIndex, entry);
    QCOMPARE(f.values.presetSizeIndex, quality);
}

void TestFormatPresets::reapplyLastAtStartup()
{
    Fixture f;
    TParam_Form form(f.ctx);
    FormatPresets presets(f.ctx, form);
    presets.encoderHasTasks = [] { return true; };
    QSignalSpy text(&presets, &FormatPresets::formatTextChanged);
    // reapplyLast applies the stored choice, MP4 quality 3, emits the text once and shows no note
    // even though tasks are reported.
    QVERIFY(presets.reapplyLast());
    QCOMPARE(text.size(), 1);
    QCOMPARE(text.first().first().toString(), QStringLiteral("MP4 - HD 720p 1280x960            H.264/AAC"));
    QCOMPARE(form.grpFormats->itemIndex(), 8);
    QCOMPARE(form.grpVideoCodec->itemIndex(), 3);
    QCOMPARE(form.grpAudioCodec->itemIndex(), 1);
    QCOMPARE(form.cboFrameSize->currentText(), QStringLiteral("1280x960   - HD"));
    QVERIFY(f.prompt.shown.isEmpty());
    // The window's settings were written by the choice and read back afterwards.
    QCOMPARE(form.choices().format, 8);
    QCOMPARE(form.choices().frameSize, 3);
}

void TestFormatPresets::menuActionApplies()
{
    Fixture f;
    TParam_Form form(f.ctx);
    FormatPresets presets(f.ctx, form);
    QMenu menu;
    presets.buildMenu(&menu);
    QSignalSpy text(&presets, &FormatPresets::formatTextChanged);
    QAction *target = nullptr;
    for (QAction *entry : menu.actions())
        if (entry->menu() && entry->property("presetFormat").toInt() == 0)
            for (QAction *a : entry->menu()->actions())
                if (a->property("presetSize").toInt() == 4 && a->property("presetSize").isValid())
                    target = a;
    QVERIFY(target);
    // Triggering the menu action must act like applyChoice(0, 4): AVI's row gives format 3 and
    // codecs 2 and 4, and quality 4 gives frame size 4.
    target->trigger();
    QCOMPARE(text.size(), 1);
    QCOMPARE(text.first().first().toString(), QStringLiteral("AVI - HD 720p 1280x720            XVID/MP3"));
    QCOMPARE(form.grpFormats->itemIndex(), 3);
    QCOMPARE(form.grpVideoCodec->itemIndex(), 2);
    QCOMPARE(form.grpAudioCodec->itemIndex(), 4);
    QCOMPARE(form.cboFrameSize->currentIndex(), 4);
    QCOMPARE(f.values.presetFormatIndex, 0);
    QCOMPARE(f.values.presetSizeIndex, 4);
}

// QTEST_MAIN creates the application and runs every private slot, each _data slot feeding the rows
// of its test; the moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestFormatPresets)
#include "tst_formatpresets.moc"
