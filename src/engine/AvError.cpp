/*
 * Turns FFmpeg error codes into text. avErrorText asks av_strerror and falls back to "error N".
 * avErrorMessage adds the action and the file's display name in front.
 */
#include "engine/AvError.h"

#include "engine/FileName.h"

extern "C" {
#include <libavutil/error.h>
}

QString avErrorText(int errnum)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (av_strerror(errnum, buf, sizeof buf) < 0)
        return QStringLiteral("error %1").arg(errnum);
    return QString::fromUtf8(buf);
}

QString avErrorMessage(const QString &what, const QString &fileName, int errnum)
{
    QString msg = what + QStringLiteral(" \"") + vidmaro::engine::displayFileName(fileName) + QLatin1Char('"');
    if (errnum != 0)
        msg += QStringLiteral(": ") + avErrorText(errnum);
    return msg;
}
