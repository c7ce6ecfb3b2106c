/*
 * Maps each section struct to the settings file through two small helpers bound to one open
 * IniFile and one section name: SectionReader fills a field from its key or from the given
 * default, and SectionWriter stores it. Each readSettings/writeSettings pair walks the same keys
 * in the same order, so a key that fails stops both at the same point. Numbers and times pass
 * through the locale helpers at the end of the file: a read keeps the user's text once it parses,
 * and a write stores the normalized form. The defaults functions supply the defaults that depend
 * on the program folder, which the struct initializers cannot know.
 */
#include "common/Settings.h"

namespace vidmaro {

namespace {

// Reads the keys of one section into the struct's fields with the given defaults.
class SectionReader {
public:
    // Holds a reference to the open file, so a reader must not outlive it; each read function
    // makes one on its own stack.
    SectionReader(const IniFile &ini, const char *section) : FIni(ini), FSection(QLatin1String(section)) {}
    void integer(const char *key, int &field, int def) const
    {
        field = FIni.readInteger(FSection, QLatin1String(key), def);
    }
    void boolean(const char *key, bool &field, bool def) const
    {
        field = FIni.readBool(FSection, QLatin1String(key), def);
    }
    void text(const char *key, QString &field, const QString &def) const
    {
        field = FIni.readString(FSection, QLatin1String(key), def);
    }
    // A number text: false (field untouched) when the stored text is no number.
    bool number(const char *key, QString &field, const QString &def, const QLocale &locale) const
    {
        // The default text passes the same check, so a missing key with default "5" succeeds. The
        // stored text is kept as the user wrote it ("1,5" stays "1,5") and is not reformatted
        // here.
        const QString value = FIni.readString(FSection, QLatin1String(key), def);
        if (!parseLocaleNumber(value, locale))
            return false;
        field = value;
        return true;
    }
    // Same contract as number: the field changes only when the text reads as a time in one of the
    // layouts of parseLocaleTime. A failing key returns false and leaves the field as it was.
    bool time(const char *key, QTime &field, const QString &def, const QLocale &locale) const
    {
        const auto value = parseLocaleTime(FIni.readString(FSection, QLatin1String(key), def), locale);
        if (!value)
            return false;
        field = *value;
        return true;
    }

private:
    const IniFile &FIni;
    const QString FSection;
};

// Counterpart of SectionReader with the same key names; saving the file is left to the caller, as
// writeSettingsFile calls save afterwards.
class SectionWriter {
public:
    SectionWriter(IniFile &ini, const char *section) : FIni(ini), FSection(QLatin1String(section)) {}
    void integer(const char *key, int value) { FIni.writeInteger(FSection, QLatin1String(key), value); }
    void boolean(const char *key, bool value) { FIni.writeBool(FSection, QLatin1String(key), value); }
    void text(const char *key, const QString &value)
    {
        FIni.writeString(FSection, QLatin1String(key), value);
    }
    bool number(const char *key, const QString &value, const QLocale &locale)
    {
        // A text that is no number is refused before anything is written. A number is stored in
        // the fixed one-decimal form, so "1,50" in a German locale is written as "1,5".
        const auto n = parseLocaleNumber(value, locale);
        if (!n)
            return false;
        FIni.writeString(FSection, QLatin1String(key), formatLocaleNumber(*n, locale));
        return true;
    }
    bool time(const char *key, const QTime &value, const QLocale &locale)
    {
        // Refusing an invalid time here is what lets the caller stop before the keys that follow
        // it.
        if (!value.isValid())
            return false;
        FIni.writeString(FSection, QLatin1String(key), formatLocaleTime(value, locale));
        return true;
    }

private:
    IniFile &FIni;
    const QString FSection;
};

// The locale's long time format without the time zone, which a time of day does not have.
QString timeFormatOf(const QLocale &locale)
{
    // Example: a long format "HH:mm:ss t" becomes "HH:mm:ss"; the trim drops the space left in
    // front of the removed zone letter.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

} // namespace

// programFolder is expected with its trailing separator; it becomes the first folder of the output
// path and of both open dialogs.
FrmSettings FrmSettings::defaults(const QString &programFolder)
{
    FrmSettings s;
    s.OutPath = programFolder;
    s.OpenDir1 = programFolder;
    s.OpenDir2 = programFolder;
    return s;
}

// Takes the folder only so every section has the same defaults(programFolder) call; no default
// here depends on it.
ParamFrmSettings ParamFrmSettings::defaults(const QString &)
{
    return {};
}

OpFrmSettings OpFrmSettings::defaults(const QString &programFolder)
{
    OpFrmSettings s;
    // Plain concatenation, so the trailing separator matters: "/opt/app/" gives
    // "/opt/app/watermark.png".
    s.Watermark = programFolder + QStringLiteral("watermark.png");
    return s;
}

PicFrmSettings PicFrmSettings::defaults(const QString &programFolder)
{
    PicFrmSettings s;
    s.OpenDir1 = programFolder;
    s.OpenDir2 = programFolder;
    s.SaveDir = programFolder;
    return s;
}

LogFrmSettings LogFrmSettings::defaults(const QString &)
{
    return {};
}

// Every key is taken from the file or from the default and none can fail, so the result is always
// true. The key texts are the names stored in existing files; changing one makes those files fall
// back to the default.
bool readSettings(const IniFile &ini, FrmSettings &s, const QString &programFolder)
{
    const FrmSettings d = FrmSettings::defaults(programFolder);
    const SectionReader r(ini, FrmSettings::Section);
    r.integer("Top", s.Top, d.Top);
    r.integer("Left", s.Left, d.Left);
    r.integer("Width", s.Width, d.Width);
    r.integer("Height", s.Height, d.Height);
    r.boolean("Updcheckx", s.Updcheckx, d.Updcheckx);
    r.text("OutPath", s.OutPath, d.OutPath);
    r.text("OutFormat", s.OutFormat, d.OutFormat);
    r.integer("OutFormatIndex", s.OutFormatIndex, d.OutFormatIndex);
    r.integer("OutSizeIndex", s.OutSizeIndex, d.OutSizeIndex);
    r.text("Style", s.Style, d.Style);
    r.text("OpenDir1", s.OpenDir1, d.OpenDir1);
    r.text("OpenDir2", s.OpenDir2, d.OpenDir2);
    return true;
}

// Writes the keys in the same order that readSettings reads them; no key here can fail.
bool writeSettings(IniFile &ini, const FrmSettings &s)
{
    SectionWriter w(ini, FrmSettings::Section);
    w.integer("Top", s.Top);
    w.integer("Left", s.Left);
    w.integer("Width", s.Width);
    w.integer("Height", s.Height);
    w.boolean("Updcheckx", s.Updcheckx);
    w.text("OutPath", s.OutPath);
    w.text("OutFormat", s.OutFormat);
    w.integer("OutFormatIndex", s.OutFormatIndex);
    w.integer("OutSizeIndex", s.OutSizeIndex);
    w.text("Style", s.Style);
    w.text("OpenDir1", s.OpenDir1);
    w.text("OpenDir2", s.OpenDir2);
    return true;
}

bool readSettings(const IniFile &ini, ParamFrmSettings &s, const QString &programFolder)
{
    const ParamFrmSettings d = ParamFrmSettings::defaults(programFolder);
    const SectionReader r(ini, ParamFrmSettings::Section);
    r.integer("Top", s.Top, d.Top);
    r.integer("Left", s.Left, d.Left);
    // The file key is the lower-case "new" while the field is New; changing the key text would
    // make existing files lose this value.
    r.boolean("new", s.New, d.New);
    r.integer("VFormat", s.VFormat, d.VFormat);
    r.integer("VCDFormat", s.VCDFormat, d.VCDFormat);
    r.integer("AudioFormat", s.AudioFormat, d.AudioFormat);
    r.integer("AudioRate", s.AudioRate, d.AudioRate);
    r.integer("VideoSize", s.VideoSize, d.VideoSize);
    r.integer("VideoFrRate", s.VideoFrRate, d.VideoFrRate);
    r.integer("VideoRatio", s.VideoRatio, d.VideoRatio);
    r.text("VideoBitRate", s.VideoBitRate, d.VideoBitRate);
    r.integer("VideoCodec", s.VideoCodec, d.VideoCodec);
    r.text("AudioBitRate", s.AudioBitRate, d.AudioBitRate);
    r.integer("AudioCodec", s.AudioCodec, d.AudioCodec);
    r.boolean("ThreadMode", s.ThreadMode, d.ThreadMode);
    r.integer("TaskCount", s.TaskCount, d.TaskCount);
    r.integer("ThreadPriority", s.ThreadPriority, d.ThreadPriority);
    r.boolean("SpeedAudio", s.SpeedAudio, d.SpeedAudio);
    r.boolean("KeepMetadata", s.KeepMetadata, d.KeepMetadata);
    r.integer("AudioTracks", s.AudioTracks, d.AudioTracks);
    r.integer("Subtitles", s.Subtitles, d.Subtitles);
    return true;
}

bool writeSettings(IniFile &ini, const ParamFrmSettings &s)
{
    SectionWriter w(ini, ParamFrmSettings::Section);
    w.integer("Top", s.Top);
    w.integer("Left", s.Left);
    w.boolean("new", s.New);
    w.integer("VFormat", s.VFormat);
    w.integer("VCDFormat", s.VCDFormat);
    w.integer("AudioFormat", s.AudioFormat);
    w.integer("AudioRate", s.AudioRate);
    w.integer("VideoSize", s.VideoSize);
    w.integer("VideoFrRate", s.VideoFrRate);
    w.integer("VideoRatio", s.VideoRatio);
    w.text("VideoBitRate", s.VideoBitRate);
    w.integer("VideoCodec", s.VideoCodec);
    w.text("AudioBitRate", s.AudioBitRate);
    w.integer("AudioCodec", s.AudioCodec);
    w.boolean("ThreadMode", s.ThreadMode);
    w.integer("TaskCount", s.TaskCount);
    w.integer("ThreadPriority", s.ThreadPriority);
    w.boolean("SpeedAudio", s.SpeedAudio);
    w.boolean("KeepMetadata", s.KeepMetadata);
    w.integer("AudioTracks", s.AudioTracks);
    w.integer("Subtitles", s.Subtitles);
    return true;
}

// The only key that can fail is OwnTextTime. If it fails, Top through OwnTextColor are already
// updated and the keys after it keep their previous values.
bool readSettings(const IniFile &ini, OpFrmSettings &s, const QString &programFolder, const QLocale &locale)
{
    const OpFrmSettings d = OpFrmSettings::defaults(programFolder);
    const SectionReader r(ini, OpFrmSettings::Section);
    r.integer("Top", s.Top, d.Top);
    r.integer("Left", s.Left, d.Left);
    r.integer("Height", s.Height, d.Height);
    r.integer("Width", s.Width, d.Width);
    r.text("Watermark", s.Watermark, d.Watermark);
    r.integer("WatermarkPos", s.WatermarkPos, d.WatermarkPos);
    r.text("OwnText", s.OwnText, d.OwnText);
    r.integer("OwnTextColor", s.OwnTextColor, d.OwnTextColor);
    // The default is the text "00:00:00" rather than d.OwnTextTime, because the reader parses
    // text; in any locale it reads through the plain "H:m:s" layout.
    if (!r.time("OwnTextTime", s.OwnTextTime, QStringLiteral("00:00:00"), locale))
        return false;
    r.integer("OwnTextPos", s.OwnTextPos, d.OwnTextPos);
    r.integer("PosX", s.PosX, d.PosX);
    r.integer("PosY", s.PosY, d.PosY);
    r.text("TextFont", s.TextFont, d.TextFont);
    r.text("TextFontSize", s.TextFontSize, d.TextFontSize);
    r.boolean("Bold", s.Bold, d.Bold);
    r.boolean("Italic", s.Italic, d.Italic);
    r.boolean("Underline", s.Underline, d.Underline);
    r.boolean("TextOrColor", s.TextOrColor, d.TextOrColor);
    return true;
}

// Same key order as the read; an invalid OwnTextTime returns false after the first eight keys have
// already been written.
bool writeSettings(IniFile &ini, const OpFrmSettings &s, const QLocale &locale)
{
    SectionWriter w(ini, OpFrmSettings::Section);
    w.integer("Top", s.Top);
    w.integer("Left", s.Left);
    w.integer("Height", s.Height);
    w.integer("Width", s.Width);
    w.text("Watermark", s.Watermark);
    w.integer("WatermarkPos", s.WatermarkPos);
    w.text("OwnText", s.OwnText);
    w.integer("OwnTextColor", s.OwnTextColor);
    if (!w.time("OwnTextTime", s.OwnTextTime, locale))
        return false;
    w.integer("OwnTextPos", s.OwnTextPos);
    w.integer("PosX", s.PosX);
    w.integer("PosY", s.PosY);
    w.text("TextFont", s.TextFont);
    w.text("TextFontSize", s.TextFontSize);
    w.boolean("Bold", s.Bold);
    w.boolean("Italic", s.Italic);
    w.boolean("Underline", s.Underline);
    w.boolean("TextOrColor", s.TextOrColor);
    return true;
}

// PicTime is checked before PicTranTime. If PicTime fails, PicTranTime is not looked at; if
// PicTranTime fails, PicTime has already been taken.
bool readSettings(const IniFile &ini, PicFrmSettings &s, const QString &programFolder, const QLocale &locale)
{
    const PicFrmSettings d = PicFrmSettings::defaults(programFolder);
    const SectionReader r(ini, PicFrmSettings::Section);
    r.integer("Top", s.Top, d.Top);
    r.integer("Left", s.Left, d.Left);
    r.integer("Height", s.Height, d.Height);
    r.boolean("Preview", s.Preview, d.Preview);
    r.boolean("finNoPic", s.finNoPic, d.finNoPic);
    // Example: in an English locale a stored "1,5" is rejected, because the comma is the group
    // separator there. The call then returns false, and s.PicTime and every later field keep their
    // values.
    if (!r.number("PicTime", s.PicTime, d.PicTime, locale))
        return false;
    if (!r.number("PicTranTime", s.PicTranTime, d.PicTranTime, locale))
        return false;
    r.boolean("RandomEffect", s.RandomEffect, d.RandomEffect);
    r.integer("TransEffect", s.TransEffect, d.TransEffect);
    r.integer("OutFormat", s.OutFormat, d.OutFormat);
    r.integer("FrameRate", s.FrameRate, d.FrameRate);
    r.text("OpenDir1", s.OpenDir1, d.OpenDir1);
    r.text("OpenDir2", s.OpenDir2, d.OpenDir2);
    r.text("SaveFname", s.SaveFname, d.SaveFname);
    r.text("SaveDir", s.SaveDir, d.SaveDir);
    return true;
}

// A PicTime that is no number stops the write before PicTranTime, so neither that key nor any key
// after it is written.
bool writeSettings(IniFile &ini, const PicFrmSettings &s, const QLocale &locale)
{
    SectionWriter w(ini, PicFrmSettings::Section);
    w.integer("Top", s.Top);
    w.integer("Left", s.Left);
    w.integer("Height", s.Height);
    w.boolean("Preview", s.Preview);
    w.boolean("finNoPic", s.finNoPic);
    if (!w.number("PicTime", s.PicTime, locale))
        return false;
    if (!w.number("PicTranTime", s.PicTranTime, locale))
        return false;
    w.boolean("RandomEffect", s.RandomEffect);
    w.integer("TransEffect", s.TransEffect);
    w.integer("OutFormat", s.OutFormat);
    w.integer("FrameRate", s.FrameRate);
    w.text("OpenDir1", s.OpenDir1);
    w.text("OpenDir2", s.OpenDir2);
    w.text("SaveFname", s.SaveFname);
    w.text("SaveDir", s.SaveDir);
    return true;
}

// LogLevel is read as a plain integer, with no range check here.
bool readSettings(const IniFile &ini, LogFrmSettings &s, const QString &programFolder)
{
    const LogFrmSettings d = LogFrmSettings::defaults(programFolder);
    const SectionReader r(ini, LogFrmSettings::Section);
    r.integer("Top", s.Top, d.Top);
    r.integer("Left", s.Left, d.Left);
    r.integer("LogLevel", s.LogLevel, d.LogLevel);
    return true;
}

bool writeSettings(IniFile &ini, const LogFrmSettings &s)
{
    SectionWriter w(ini, LogFrmSettings::Section);
    w.integer("Top", s.Top);
    w.integer("Left", s.Left);
    w.integer("LogLevel", s.LogLevel);
    return true;
}

// Opens the file only for this one key, with its own default; nothing is written. The main
// window's section read is separate and uses a different default for the same key.
QString readStartupStyle(const QString &path)
{
    const IniFile ini(path);
    return ini.readString(QLatin1String(FrmSettings::Section), QStringLiteral("Style"),
                          QLatin1String(kStartupStyleDefault));
}

// Works on a copy of the locale, so the caller's number options stay unchanged. Spaces around the
// text are ignored, and infinity or NaN texts are refused even when the locale parses them.
std::optional<double> parseLocaleNumber(const QString &text, const QLocale &locale)
{
    QLocale strict = locale;
    // "1.000" is no number of seconds for the German user, as it was not for the Windows program.
    strict.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text.trimmed(), &ok);
    if (!ok || !qIsFinite(value))
        return std::nullopt;
    return value;
}

QString formatLocaleNumber(double value, const QLocale &locale)
{
    // Group separators are left out so the written text passes the strict read above: in English,
    // 1234 gives "1234.0", not "1,234.0".
    QLocale plain = locale;
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', 1);
}

std::optional<QTime> parseLocaleTime(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    // The locale's own layout first; then the plain 24-hour layouts that the Windows time
    // conversion accepted in every locale ("00:00:00", "7:05").
    const QString formats[] = {timeFormatOf(locale), locale.timeFormat(QLocale::ShortFormat),
                               QStringLiteral("H:m:s"), QStringLiteral("H:m")};
    // The first layout that yields a valid time wins, so the user's own layouts take precedence
    // over the plain ones. Example: at the latest, "7:05" meets "H:m" and becomes 07:05:00.
    for (const QString &format : formats) {
        const QTime time = locale.toTime(t, format);
        if (time.isValid())
            return time;
    }
    // No layout fits, for example with an empty text: nullopt, which makes the time key fail.
    return std::nullopt;
}

QString formatLocaleTime(const QTime &time, const QLocale &locale)
{
    // Writes with the same long layout that parseLocaleTime tries first, so the text reads back in
    // the same locale.
    return locale.toString(time, timeFormatOf(locale));
}

} // namespace vidmaro
