#pragma once
// Shared by the option builder's tests: the parameter window's format items by number, and an
// option text put together from its pieces.

#include <QString>
#include <QStringList>

namespace formatitems {

enum {
    VCD,
    DVD,
    F3GP,
    AVI,
    FLV,
    IPOD,
    MKV,
    MOV,
    MP4,
    OGG,
    PSP,
    RM10,
    RM20,
    SWF,
    WMV,
    WEBM,
    M1V,
    M2V,
    AAC,
    AC3,
    MP2,
    MP3,
    WAV,
    WMA
};

} // namespace formatitems

// An option text as the builder writes it: one blank before every piece.
inline QString pieces(const QStringList &list)
{
    QString out;
    for (const QString &p : list)
        out += QLatin1Char(' ') + p;
    return out;
}
