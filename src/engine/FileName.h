#pragma once
// File names as the system's bytes.
//
// Names on Linux are bytes and need not be UTF-8 ("caf\xe9.mp4" from an old Latin-1 system).
// QFile::decodeName turns such a byte into U+FFFD, after which the name names another file. The
// engine keeps a byte that is not part of UTF-8 as the lone surrogate U+DC80 + (byte - 0x80), as
// Python's "surrogateescape" does, and gives the byte back whenever the name goes to FFmpeg or to
// the system. Names that are UTF-8 are exactly QFile::encodeName/decodeName.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vidmaro::engine {

// The name as the system's bytes.
QByteArray fileNameBytes(const QString &name);
// A name from the system's bytes (a command line, a folder listing), every byte kept.
QString fileNameFromBytes(const QByteArray &bytes);
// The name for texts and messages: bytes that are not UTF-8 shown as U+FFFD.
QString displayFileName(const QString &name);
// The bytes of the absolute path the engine hands to FFmpeg: a relative name is taken from the
// current folder as the system would take it (no folding of "x/.." that could name another
// file when x is a symbolic link).
QByteArray absoluteFileNameBytes(const QString &name);

// Identity of an existing file (device and inode, through symbolic links), for telling that two
// spellings name the same file.
struct FileIdentity {
    bool exists = false;
    bool regular = false;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &o) const
    {
        return exists && o.exists && device == o.device && inode == o.inode;
    }
};
FileIdentity fileIdentity(const QByteArray &path);
// Whether the name leads to the same existing file as one of the files (any spelling, links).
bool sameFileAsAny(const QString &name, const QStringList &files);

// Small file-system questions on the system's bytes.
bool isDirectory(const QByteArray &path);
bool isWritablePath(const QByteArray &path);
// Folder part of a path ("." for a bare name).
QByteArray folderOf(const QByteArray &path);
bool removeFile(const QByteArray &path);

} // namespace vidmaro::engine
