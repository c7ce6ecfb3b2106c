/*
 * Provides the window- and network-free rules of the update check. Dates become eight-digit keys
 * that compare as text in date order. Downloaded text is decoded as strict UTF-8 and split into
 * lines by decodeText and textLines, which both textFileLines and parseLibraryList use.
 * versionParts parses versions, compareVersions orders them, and isNewerVersion builds on that. It
 * also holds the policy for download addresses, the German texts of the prompts and the checks on
 * library file names.
 */
#include "update/UpdateRules.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>

namespace vidmaro::update {

QString dateKey(const QDate &date)
{
    // Eight-digit keys compare as text in the same order as the dates: "20190908" sorts before
    // "20200101".
    return (date.isValid() ? date : missingLibraryDate()).toString(QStringLiteral("yyyyMMdd"));
}

QDate fileDay(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return missingLibraryDate();
    // The day is taken in local time, so a file changed near midnight may count for a different
    // day in another time zone.
    return info.lastModified().toLocalTime().date();
}

bool librariesTooOld(const QDate &libraryDay)
{
    // A library dated exactly on the threshold counts as too old.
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
    // CRLF is replaced before lone CR, so "a\r\nb" gives two lines, not three.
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
    // Invalid UTF-8 or any other control character rejects the whole text.
    if (decoder.hasError() || hasControlCharacters(text))
        return std::nullopt;
    // The byte order mark is a format character, not a control one, so it passes the check above
    // and is dropped here.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}
} // namespace

std::optional<QStringList> textFileLines(const QByteArray &content)
{
    const std::optional<QString> text = decodeText(content);
    if (!text)
        return std::nullopt;
    return textLines(*text);
}

std::optional<QList<quint32>> versionParts(const QString &version)
{
    // Nine digits keep every part within 32 bits; real versions have one to three.
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    if (!re.match(version).hasMatch())
        return std::nullopt;
    QList<quint32> parts;
    for (const QString &part : version.split(u'.'))
        parts << part.toUInt();
    return parts;
}

std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const std::optional<QList<quint32>> left = versionParts(a);
    const std::optional<QList<quint32>> right = versionParts(b);
    if (!left || !right)
        return std::nullopt;
    // The shorter version is padded with zeros: "1.6" against "1.6.0" gives 0, and "1.10" against
    // "1.9" gives 1 because 10 > 9.
    for (qsizetype i = 0; i < qMax(left->size(), right->size()); ++i) {
        const quint32 l = left->value(i, 0);
        const quint32 r = right->value(i, 0);
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool isNewerVersion(const QString &ownVersion, const QString &offered)
{
    // value_or(0) makes an unreadable version count as not newer.
    return compareVersions(offered, ownVersion).value_or(0) > 0;
}

bool isAllowedDownloadUrl(const QUrl &url)
{
    // An address with user information or without a host is refused whatever its scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // Only a literal address counts: a name could resolve anywhere.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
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

bool isLibraryFileName(const QString &name)
{
    // Accepts "libavcodec.so.59.37.100" (up to four numbers after ".so") and "avcodec-58.dll";
    // refuses "libavcodec.so.1.2.3.4.5" and any path.
    static const QRegularExpression re(QStringLiteral(
        "^(lib(avcodec|avdevice|avfilter|avformat|avutil|postproc|swresample|swscale)\\.so(\\.[0-9]{1,6}){0,"
        "4}"
        "|(avcodec|avdevice|avfilter|avformat|avutil|postproc|swresample|swscale)-[0-9]{1,6}\\.dll)$"));
    return re.match(name).hasMatch();
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == u'.' || name == QLatin1String(".."))
        return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return false;
    return !hasControlCharacters(name) && !name.contains(u'\t');
}

// Content that is not such a text gives one refused marker line; empty content gives neither names
// nor refusals.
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
        // Duplicates are skipped before the count is checked, so repeating an accepted name is
        // never refused.
        if (name.isEmpty() || list.names.contains(name))
            continue;
        // The refused list keeps the untrimmed line, while accepted names are trimmed; once
        // maxNames names are taken, every further valid name is refused.
        if (!isLibraryFileName(name) || list.names.size() >= maxNames)
            list.refused << line;
        else
            list.names << name;
    }
    return list;
}

} // namespace vidmaro::update
