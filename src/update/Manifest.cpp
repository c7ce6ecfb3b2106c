/*
 * Parses the text of a release manifest into a Manifest and checks a downloaded file against one
 * of its entries. parseManifest() needs the header as first line, reads each further line as a key
 * plus the rest after the first blank, and stops at the first malformed or repeated item with the
 * reason in error. fail() writes that reason only when an error string was passed.
 * fileMatchesEntry() compares the size first and hashes the file only when it matches.
 */
#include "update/Manifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace vidmaro::update {

namespace {
// Sizes beyond this are no real release file; the limit keeps the number in 64 bits.
constexpr int kMaxSizeDigits = 15;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// "file NAME SIZE SHA256" without the key.
bool parseFileLine(const QString &rest, ManifestEntry &entry, QString *error)
{
    // One blank between the three fields and exactly 64 hex digits; the size has at most 15
    // digits, at most 999,999,999,999,999, so toLongLong() below cannot overflow qint64.
    static const QRegularExpression re(
        QStringLiteral("^(\\S+) ([0-9]{1,%1}) ([0-9A-Fa-f]{64})$").arg(kMaxSizeDigits));
    const QRegularExpressionMatch m = re.match(rest);
    if (!m.hasMatch())
        return fail(error,
                    QStringLiteral("Dateizeile ist nicht \"file NAME GRÖSSE SHA256\": ") + rest.left(200));
    entry.name = m.captured(1);
    if (!isPlainFileName(entry.name))
        return fail(error, QStringLiteral("Dateiname mit Ordneranteil: ") + entry.name.left(200));
    entry.size = m.captured(2).toLongLong();
    // 64 hex digits decode to 32 bytes, the length of a SHA-256 result.
    entry.sha256 = QByteArray::fromHex(m.captured(3).toLatin1());
    return true;
}
} // namespace

std::optional<ManifestEntry> Manifest::entry(const QString &name) const
{
    // Returns a copy of the first entry with that exact, case-sensitive name.
    for (const ManifestEntry &e : files)
        if (e.name == name)
            return e;
    return std::nullopt;
}

std::optional<Manifest> parseManifest(const QByteArray &content, QString *error)
{
    const std::optional<QStringList> lines = textFileLines(content);
    if (!lines) {
        fail(error, QStringLiteral("keine UTF-8-Textdatei"));
        return std::nullopt;
    }
    if (lines->isEmpty() || lines->first() != QLatin1String(kManifestHeader)) {
        fail(error, QStringLiteral("erste Zeile ist nicht \"%1\"").arg(QLatin1String(kManifestHeader)));
        return std::nullopt;
    }
    Manifest manifest;
    bool hasVersion = false, hasDate = false, hasNote = false;
    for (qsizetype i = 1; i < lines->size(); ++i) {
        const QString &line = lines->at(i);
        if (line.isEmpty())
            continue;
        // A line without a blank is all key with an empty rest, so "version" alone fails the
        // version check.
        const qsizetype blank = line.indexOf(u' ');
        const QString key = line.left(blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank + 1);
        // A key given twice could make two readers see two different releases.
        auto once = [&](bool &seen) {
            if (seen)
                return fail(error, QStringLiteral("\"%1\" doppelt angegeben").arg(key));
            seen = true;
            return true;
        };
        if (key == QLatin1String("version")) {
            if (!once(hasVersion))
                return std::nullopt;
            if (!versionParts(rest)) {
                fail(error, QStringLiteral("keine Versionsnummer: ") + rest.left(200));
                return std::nullopt;
            }
            manifest.version = rest;
        } else if (key == QLatin1String("date")) {
            if (!once(hasDate))
                return std::nullopt;
            manifest.date = rest;
        } else if (key == QLatin1String("note")) {
            if (!once(hasNote))
                return std::nullopt;
            manifest.note = rest;
        } else if (key == QLatin1String("file")) {
            ManifestEntry entry;
            if (!parseFileLine(rest, entry, error))
                return std::nullopt;
            // Names are compared exactly, so two lines naming the same file fail while names
            // differing only in case are both kept.
            if (manifest.entry(entry.name)) {
                fail(error, QStringLiteral("Datei doppelt genannt: ") + entry.name.left(200));
                return std::nullopt;
            }
            manifest.files << entry;
        }
    }
    // Checked after the loop so the version may stand on any line after the header.
    if (!hasVersion) {
        fail(error, QStringLiteral("keine Versionsangabe"));
        return std::nullopt;
    }
    return manifest;
}

bool fileMatchesEntry(const QString &path, const ManifestEntry &entry, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("nicht lesbar"));
    // The size test comes first so a file of the wrong length is rejected without reading it.
    if (file.size() != entry.size)
        return fail(error, QStringLiteral("Größe %1 statt %2").arg(file.size()).arg(entry.size));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file; the extra error test catches a read that ended early.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("nicht lesbar"));
    if (hash.result() != entry.sha256)
        return fail(error, QStringLiteral("SHA-256 passt nicht zum Manifest"));
    return true;
}

} // namespace vidmaro::update
