#pragma once
// The release manifest "vidmaro.txt": the only file of the update server with a signature
// ("vidmaro.txt.sig", Ed25519). It names the version on offer and every file the update check
// may download, each with its size and SHA-256, so a file counts only under its own name and in
// the release that lists it. Format (UTF-8, one item a line, any line-break style):
//
//   vidmaro-manifest 1
//   version 1.06.10
//   date 01.02.26
//   note Neue Filter und schnellerer Start
//   file Vidmaro.upd 5321 <64 hex digits of the SHA-256>
//
// The first line is exactly the header. "version" is required, "date" and "note" are optional,
// each at most once; "file" lines name a plain file name without blanks, the size in bytes and
// the hash, each name once. Empty lines and lines of other keys are skipped, so later releases
// can add keys. Window-free; used on the main thread only.

#include "update/UpdateRules.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vidmaro::update {

inline constexpr const char *kManifestHeader = "vidmaro-manifest 1";

struct ManifestEntry {
    QString name;
    qint64 size = 0;
    QByteArray sha256; // 32 bytes
};

struct Manifest {
    QString version;
    QString date;
    QString note;
    QList<ManifestEntry> files;

    // The entry of that file name, or empty.
    std::optional<ManifestEntry> entry(const QString &name) const;
    VersionInfo versionInfo() const { return {date, version, note}; }
};

// Empty when the content is not a manifest; error then says why (for the log).
std::optional<Manifest> parseManifest(const QByteArray &content, QString *error = nullptr);

// True when the file at path has the entry's size and SHA-256; error says why not.
bool fileMatchesEntry(const QString &path, const ManifestEntry &entry, QString *error = nullptr);

} // namespace vidmaro::update
