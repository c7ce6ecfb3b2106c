/*
 * Damages a clean MP4 in memory by walking its box tree. A recursive lambda descends through moov,
 * trak, mdia, minf and stbl, counts chunk offset tables in file order, and overwrites one entry
 * with an offset past the file's end. It returns false on malformed boxes or a missing track or
 * entry.
 */
#pragma once
// Damage done to a clean fixture's bytes, as broken recordings and disks leave files.

#include <QByteArray>
#include <QtEndian>
#include <functional>

namespace testmedia {

// Points entry `entry` of the chunk offset table (stco or co64) of track `track` past the end of
// the MP4.
inline bool breakChunkOffset(QByteArray &mp4, int track, int entry)
{
    // Tables met so far, so track counts stco and co64 boxes in file order.
    int seen = 0;
    std::function<bool(qsizetype, qsizetype)> walk = [&](qsizetype at, qsizetype end) {
        while (at + 8 <= end) {
            qint64 size = qFromBigEndian<quint32>(mp4.constData() + at);
            const QByteArray type = mp4.mid(at + 4, 4);
            qsizetype header = 8;
            // Size 1 means a 64-bit size follows the type, giving a 16-byte header; 0 means the
            // box runs to its parent's end.
            if (size == 1 && at + 16 <= end) {
                size = qint64(qFromBigEndian<quint64>(mp4.constData() + at + 8));
                header = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < header || at + size > end)
                return false;
            if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
                if (walk(at + header, at + size))
                    return true;
            } else if ((type == "stco" || type == "co64") && seen++ == track) {
                // The entry count follows 4 bytes of version and flags; entries start at 16, so
                // stco entry 2 lies at at + 24.
                const quint32 entries = qFromBigEndian<quint32>(mp4.constData() + at + 12);
                if (entry < 0 || quint32(entry) >= entries)
                    return false;
                // A megabyte beyond the end, so a seek there lands outside the file.
                const qint64 past = mp4.size() + 1000000;
                if (type == "stco") {
                    const qsizetype p = at + 16 + 4 * entry;
                    if (p + 4 > at + size)
                        return false;
                    qToBigEndian<quint32>(quint32(past), mp4.data() + p);
                } else {
                    const qsizetype p = at + 16 + 8 * entry;
                    if (p + 8 > at + size)
                        return false;
                    qToBigEndian<quint64>(quint64(past), mp4.data() + p);
                }
                return true;
            }
            at += size;
        }
        return false;
    };
    return walk(0, mp4.size());
}

} // namespace testmedia
