#pragma once
// File dialog filters written as "Description|*.A;*.B;|Description|*.*" (the form the program's
// filters are given in), turned into Qt name filters; and how an open dialog starts.

#include <QString>
#include <QStringList>

class QFileDialog;

namespace vidmaro {

inline const QString kVideoDialogFilter = QStringLiteral(
    "Video/Audio/Picture "
    "Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.MTS;"
    "*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;"
    "*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|Video Files|*.3GP;*.ASF;"
    "*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.MTS;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;"
    "*.VOB;*.WMV;|Audio Files|*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;"
    "*.RA;*.TTA;*.WAV;*.WMA;|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|All Files|*.*");
inline const QString kJoinDialogFilter =
    QStringLiteral("Videos|*.mp4;*.avi;*.mkv;*.3gp;*.wmv;*.flv;*.mov;*.swf;");

// One Qt filter per description, e.g. "Video Files (*.3GP *.ASF ...)". "*.*" becomes "*" so it
// also matches names without a dot. Case is left to the dialog, which must match names
// whatever their case (QDir::CaseSensitive not set, Qt's own dialog).
QStringList qtNameFilters(const QString &filter);

// Readies an open dialog for its next opening: in the folder used last (when it still exists)
// and with no file chosen, so "Öffnen" right away cannot take the files of the last opening again.
void startOpenDialog(QFileDialog *dialog, const QString &lastFolder);

} // namespace vidmaro
