#include "update/UpdateRules.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringDecoder>

namespace vidmaro::update {

QString dateKey(const QDate &date)
{
    return (date.isValid() ? date : missingLibraryDate()).toString(QStringLiteral("yyyyMMdd"));
}

QDate fileDay(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return missingLibraryDate();
    return info.lastModified().toLocalTime().date();
}

bool librariesTooOld(const QDate &libraryDay)
{
    return dateKey(libraryDay) <= QLatin1String(kLibraryThreshold);
}

QString programDateText(const QDate &day)
{
    return (day.isValid() ? day : missingLibraryDate()).toString(QStringLiteral("dd.MM.yyyy"));
}

namespace {
QStringList textLines(const QString &text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(u'\r', u'\n');
    QStringList lines = unified.split(u'\n');
    // A final line break ends the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\r' && c != u'\t')
            return true;
    return false;
}

std::optional<QString> decodeText(const QByteArray &content)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(content);
    if (decoder.hasError() || hasControlCharacters(text))
        return std::nullopt;
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}
} // namespace

std::optional<VersionInfo> parseVersionFile(const QByteArray &content)
{
    const std::optional<QString> text = decodeText(content);
    if (!text)
        return std::nullopt;
    const QStringList lines = textLines(*text);
    if (lines.size() < 2)
        return std::nullopt;
    VersionInfo info;
    info.releaseDate = lines[0].left(8);
    info.version = lines[0].mid(10, 8).trimmed();
    info.note = lines[1];
    if (info.version.isEmpty())
        return std::nullopt;
    return info;
}

bool isNewerVersion(const QString &ownVersion, const QString &offered)
{
    return QString::compare(ownVersion, offered, Qt::CaseSensitive) < 0;
}

QString libraryQuestion()
{
    return QStringLiteral("Neue VideoDLLs sind erforderlich, soll Download jetzt durchgeführt werden ?");
}

QString offerQuestion(const VersionInfo &info, const QString &ownVersion, const QString &programDate)
{
    return QStringLiteral("Version ") + info.version + QStringLiteral(" vom ") + info.releaseDate +
           QStringLiteral(" ist verfügbar !\n") + info.note + QStringLiteral("\nSie benutzen Version ") +
           ownVersion + QStringLiteral(" vom ") + programDate +
           QStringLiteral(" !\nMöchten Sie jetzt updaten ?");
}

QString updateFailedMessage()
{
    return QStringLiteral("Update nicht möglich, alte Version wird weiter benutzt !");
}

QString versionFileMessage(const QString &path)
{
    return QStringLiteral("Die Versionsdatei \"%1\" konnte nicht gelesen werden.").arg(path);
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == u'.' || name == QLatin1String(".."))
        return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return false;
    return !hasControlCharacters(name) && !name.contains(u'\t');
}

LibraryList parseLibraryList(const QByteArray &content, int maxNames)
{
    LibraryList list;
    const std::optional<QString> text = decodeText(content);
    if (!text) {
        if (!content.isEmpty())
            list.refused << QStringLiteral("(keine Textdatei)");
        return list;
    }
    for (const QString &line : textLines(*text)) {
        const QString name = line.trimmed();
        if (name.isEmpty() || list.names.contains(name))
            continue;
        if (!isPlainFileName(name) || list.names.size() >= maxNames)
            list.refused << line;
        else
            list.names << name;
    }
    return list;
}

} // namespace vidmaro::update
