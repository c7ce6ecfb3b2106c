#include "common/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>

namespace vidmaro {

namespace {

// One line of the file. Key lines are looked up; every other line (comments, blank lines,
// lines without "=") is kept as it was so a save does not lose what the user wrote.
struct Line {
    bool isKey = false;
    QString key;
    QString value;
    QString raw;
};

struct Section {
    QString name;
    bool hasHeader = true; // false for the lines in front of the first section header
    QList<Line> lines;
};

// The private-profile calls trim blanks and tabs around names and values.
QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin).toString();
}

// A value must stay on its line: a line break in it would end the value and start a key or a
// section of its own on the next read.
QString oneLine(const QString &value)
{
    QString out = value;
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

QString decodeFile(const QByteArray &bytes, bool *hadBom)
{
    *hadBom = false;
    const auto bomEncoding = QStringConverter::encodingForData(bytes);
    if (bomEncoding && *bomEncoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*bomEncoding);
        return decoder.decode(bytes);
    }
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF")) {
        *hadBom = true;
        data.remove(0, 3);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(data);
    // Files written by the Windows program are in the ANSI code page; Latin-1 keeps their
    // umlauts readable where UTF-8 fails.
    if (utf8.hasError())
        text = QString::fromLatin1(data);
    return text;
}

} // namespace

struct IniFile::Data {
    QString path;
    QList<Section> sections;
    QString lineEnd = QStringLiteral("\n");
    bool bom = false;
    bool dirty = false;

    const Section *findSection(const QString &name) const
    {
        for (const Section &s : sections)
            if (s.hasHeader && s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
    Section *findSection(const QString &name)
    {
        return const_cast<Section *>(std::as_const(*this).findSection(name));
    }

    static const Line *findKey(const Section &s, const QString &key)
    {
        for (const Line &l : s.lines)
            if (l.isKey && l.key.compare(key, Qt::CaseInsensitive) == 0)
                return &l;
        return nullptr;
    }

    void parse(const QString &text)
    {
        if (text.contains(QLatin1String("\r\n")))
            lineEnd = QStringLiteral("\r\n");
        QString normalized = text;
        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        normalized.replace(u'\r', u'\n');
        QStringList rawLines = normalized.split(u'\n');
        // The final line end gives one empty piece that is no line of the file.
        if (!rawLines.isEmpty() && rawLines.last().isEmpty())
            rawLines.removeLast();

        Section preamble;
        preamble.hasHeader = false;
        sections.append(preamble);
        for (const QString &raw : std::as_const(rawLines)) {
            const QString trimmed = trimBlanks(raw);
            if (trimmed.startsWith(u'[')) {
                qsizetype close = trimmed.indexOf(u']');
                if (close < 0)
                    close = trimmed.size();
                Section s;
                s.name = trimBlanks(QStringView(trimmed).mid(1, close - 1));
                sections.append(s);
                continue;
            }
            Line line;
            line.raw = raw;
            const qsizetype eq = trimmed.indexOf(u'=');
            if (!trimmed.startsWith(u';') && eq > 0) {
                line.key = trimBlanks(QStringView(trimmed).left(eq));
                line.value = trimBlanks(QStringView(trimmed).mid(eq + 1));
                line.isKey = !line.key.isEmpty();
            }
            sections.last().lines.append(line);
        }
        if (sections.first().lines.isEmpty())
            sections.removeFirst();
    }

    QString serialize() const
    {
        QString out;
        for (const Section &s : sections) {
            if (s.hasHeader)
                out += u'[' + s.name + u']' + lineEnd;
            for (const Line &l : s.lines)
                out += (l.isKey ? l.key + u'=' + l.value : l.raw) + lineEnd;
        }
        return out;
    }
};

IniFile::IniFile(const QString &path) : d(new Data)
{
    d->path = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        d->parse(decodeFile(file.readAll(), &d->bom));
}

IniFile::~IniFile()
{
    delete d;
}

QString IniFile::path() const
{
    return d->path;
}

bool IniFile::hasSection(const QString &section) const
{
    return d->findSection(section) != nullptr;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    const Section *s = d->findSection(section);
    return s && Data::findKey(*s, key);
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section &s : d->sections)
        if (s.hasHeader)
            out << s.name;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    if (const Section *s = d->findSection(section))
        for (const Line &l : s->lines)
            if (l.isKey)
                out << l.key;
    return out;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Section *s = d->findSection(section);
    const Line *l = s ? Data::findKey(*s, key) : nullptr;
    return l ? l->value : defaultValue;
}

std::optional<int> IniFile::parseInteger(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    int value = 0;
    // Hexadecimal as "$1F" or "0x1F" is an integer too, as the Windows program read it.
    if (t.startsWith(u'$'))
        value = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toInt(&ok, 16);
    else if (t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive)) {
        value = t.mid(3).toInt(&ok, 16);
        value = -value;
    } else
        value = t.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const Section *s = d->findSection(section);
    const Line *l = s ? Data::findKey(*s, key) : nullptr;
    if (!l)
        return defaultValue;
    return parseInteger(l->value).value_or(defaultValue);
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString v = trimBlanks(oneLine(value));
    Section *s = d->findSection(section);
    if (!s) {
        // Sections are kept apart by a blank line, as the Windows calls write them.
        if (!d->sections.isEmpty()) {
            QList<Line> &prev = d->sections.last().lines;
            if (prev.isEmpty() || prev.last().isKey || !trimBlanks(prev.last().raw).isEmpty())
                prev.append(Line{});
        }
        Section fresh;
        fresh.name = section;
        d->sections.append(fresh);
        s = &d->sections.last();
    }
    for (Line &l : s->lines) {
        if (l.isKey && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            if (l.value != v) {
                l.value = v;
                d->dirty = true;
            }
            return;
        }
    }
    // A new key goes after the section's last key, in front of trailing blank lines.
    qsizetype at = s->lines.size();
    while (at > 0 && !s->lines[at - 1].isKey && s->lines[at - 1].raw.trimmed().isEmpty())
        --at;
    Line line;
    line.isKey = true;
    line.key = key;
    line.value = v;
    s->lines.insert(at, line);
    d->dirty = true;
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::save()
{
    if (!d->dirty)
        return true;
    const QFileInfo info(d->path);
    // A file without any write permission is read-only, whoever runs the program (root too),
    // as the Windows read-only attribute is.
    if (info.exists()) {
        // WriteUser is left out: it says what the current user may do, which for root is all.
        const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!(info.permissions() & writeBits) || !info.isWritable())
            return false;
    }
    QByteArray bytes;
    if (d->bom)
        bytes = "\xEF\xBB\xBF";
    bytes += d->serialize().toUtf8();

    // Written through a temporary file and renamed, so a full disk or a crash cannot leave a
    // half-written settings file behind; a folder we may not create files in is written directly.
    QSaveFile file(d->path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    d->dirty = false;
    return true;
}

} // namespace vidmaro
