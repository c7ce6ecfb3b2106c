/*
 * Converts file names between QString and the bytes the system uses. On Windows names are UTF-8
 * throughout; elsewhere a byte outside well-formed UTF-8 is held as one lone surrogate
 * U+DC80..U+DCFF. fileNameFromBytes splits bytes into well-formed runs and stray bytes, and
 * fileNameBytes reverses that split. The remaining helpers stat, test, remove and compare files
 * through those bytes.
 */
#include "engine/FileName.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QDir>
#include <QHash>
#include <algorithm>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vidmaro::engine {

namespace {

// Adding the byte gives the escape: byte 0xE9 becomes 0xDC00 + 0xE9 = U+DCE9.
constexpr char16_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

// A byte kept as an escape: a low surrogate in U+DC80..U+DCFF that does not end a surrogate pair.
bool isEscape(const QString &s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    // A low surrogate right after a high surrogate is half of a real pair, so it counts as a
    // character, not an escape.
    return c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && s[i - 1].isHighSurrogate());
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when the byte there starts none.
int utf8Length(const unsigned char *p, qsizetype left)
{
    // Each lead byte fixes how many continuation bytes follow and narrows the second one: E0 needs
    // A0..BF (no overlong forms), ED needs 80..9F (no U+D800..DFFF), F0 needs 90..BF, and F4 needs
    // 80..8F (nothing above U+10FFFF). C0, C1 and F5..FF start nothing.
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        // The i < left test keeps reads inside the buffer, so a sequence cut off at the end counts
        // as malformed.
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

} // namespace

QByteArray fileNameBytes(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toUtf8(); // FFmpeg takes UTF-8 names on Windows
#else
    bool escaped = false;
    // First pass: a name without escapes goes through QFile::encodeName unchanged.
    for (qsizetype i = 0; i < name.size() && !escaped; ++i)
        escaped = isEscape(name, i);
    if (!escaped)
        return QFile::encodeName(name);
    QByteArray out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name, i))
            continue;
        // Each escape first flushes the run before it through encodeName, then emits its raw byte;
        // "caf" + U+DCE9 gives "caf" followed by 0xE9.
        out += QFile::encodeName(name.mid(runStart, i - runStart));
        out += char(name[i].unicode() - kEscapeBase);
        runStart = i + 1;
    }
    out += QFile::encodeName(name.mid(runStart));
    return out;
#endif
}

QString fileNameFromBytes(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(bytes);
#else
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    bool wellFormed = true;
    // A malformed byte gives length 0, which ends the scan.
    for (qsizetype i = 0; i < n && wellFormed;) {
        const int len = utf8Length(p + i, n - i);
        wellFormed = len > 0;
        i += len;
    }
    if (wellFormed)
        return QFile::decodeName(bytes);
    QString out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n;) {
        const int len = utf8Length(p + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        out += QFile::decodeName(bytes.mid(runStart, i - runStart));
        // Each byte that starts no valid sequence becomes one escape, and the scan moves on one
        // byte; "caf\xe9.mp4" gives "caf", U+DCE9, ".mp4".
        out += QChar(char16_t(kEscapeBase + p[i]));
        runStart = ++i;
    }
    out += QFile::decodeName(bytes.mid(runStart));
    return out;
#endif
}

QString displayFileName(const QString &name)
{
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (isEscape(name, i))
            out[i] = QChar::ReplacementCharacter;
    return out;
}

QByteArray absoluteFileNameBytes(const QString &name)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()).toUtf8();
#else
    const QByteArray bytes = fileNameBytes(name);
    if (bytes.startsWith('/'))
        return bytes;
    QByteArray cwd(4096, '\0');
    // getcwd fails with ERANGE while the buffer is too small; the buffer doubles from 4096 to 8192
    // and so on until the path fits.
    while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
        if (errno != ERANGE)
            return bytes; // no current folder to name: FFmpeg takes the name as it is
        cwd.resize(cwd.size() * 2);
    }
    // The buffer is cut at its terminating NUL.
    cwd.truncate(qsizetype(qstrlen(cwd.constData())));
    // The root "/" already ends in a slash, so "x" becomes "/x", not "//x".
    if (!cwd.endsWith('/'))
        cwd += '/';
    return cwd + bytes;
#endif
}

FileIdentity fileIdentity(const QByteArray &path)
{
    FileIdentity id;
#ifdef Q_OS_WIN
    const QFileInfo fi(QString::fromUtf8(path));
    if (!fi.exists())
        return id;
    id.exists = true;
    id.regular = fi.isFile();
    // There is no device number here, so device stays 0. Hashing the case-folded canonical path
    // makes spellings that differ only in case match.
    id.inode = qHash(fi.canonicalFilePath().toCaseFolded());
#else
    struct stat st {};
    // An empty or unreadable path leaves exists false, and operator== never matches such an
    // identity.
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return id;
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
#endif
    return id;
}

bool isDirectory(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return QFileInfo(QString::fromUtf8(path)).isDir();
#else
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

bool isWritablePath(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return QFileInfo(QString::fromUtf8(path)).isWritable();
#else
    return ::access(path.constData(), W_OK) == 0;
#endif
}

QByteArray folderOf(const QByteArray &path)
{
#ifdef Q_OS_WIN
    // Both separators count; the later one wins.
    const qsizetype slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
#else
    const qsizetype slash = path.lastIndexOf('/');
#endif
    if (slash < 0)
        return QByteArrayLiteral(".");
    // "/x" gives "/" and "a/b" gives "a".
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

bool removeFile(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return QFile::remove(QString::fromUtf8(path));
#else
    return ::unlink(path.constData()) == 0;
#endif
}

bool sameFileAsAny(const QString &name, const QStringList &files)
{
    const FileIdentity id = fileIdentity(absoluteFileNameBytes(name));
    if (!id.exists)
        return false;
    for (const QString &f : files)
        if (fileIdentity(absoluteFileNameBytes(f)) == id)
            return true;
    return false;
}

} // namespace vidmaro::engine
