/*
 * Shows a source's sound and subtitle tracks as check boxes and reports which ones the user
 * cleared. setTracks rebuilds every box, tags each with its stream number in the "stream" property
 * and emits changed. untickedTracks, setUntickedTracks and box all find a track's box through that
 * property alone, so they stay valid across any layout. The free functions build the short label
 * each box shows by joining language, codec name and channel layout.
 */
#include "editwindow/TrackChoice.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <algorithm>

namespace vidmaro {

using engine::media::SourceTrack;
using engine::media::SourceTracks;

QString trackCodecText(const SourceTrack &t)
{
    // Built once on first use. Keys are matched exactly, so a codec absent here falls to the pcm_
    // rule or to upper case: "aac" gives "AAC", "pcm_s24le" gives "PCM", and "eac3" gives "E-AC3"
    // from the table.
    static const QHash<QString, QString> names{
        {QStringLiteral("subrip"), QStringLiteral("SRT")},
        {QStringLiteral("srt"), QStringLiteral("SRT")},
        {QStringLiteral("ass"), QStringLiteral("ASS")},
        {QStringLiteral("ssa"), QStringLiteral("SSA")},
        {QStringLiteral("webvtt"), QStringLiteral("WebVTT")},
        {QStringLiteral("mov_text"), QStringLiteral("TX3G")},
        {QStringLiteral("hdmv_pgs_subtitle"), QStringLiteral("PGS")},
        {QStringLiteral("dvb_subtitle"), QStringLiteral("DVB")},
        {QStringLiteral("dvd_subtitle"), QStringLiteral("VobSub")},
        {QStringLiteral("dvb_teletext"), QStringLiteral("Teletext")},
        {QStringLiteral("eac3"), QStringLiteral("E-AC3")},
        {QStringLiteral("truehd"), QStringLiteral("TrueHD")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},
        {QStringLiteral("vorbis"), QStringLiteral("Vorbis")},
    };
    const auto it = names.constFind(t.codec);
    if (it != names.cend())
        return *it;
    if (t.codec.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("PCM");
    return t.codec.toUpper();
}

QString channelsText(int channels)
{
    // A count of 0 means unknown and gives an empty string; trackLabel already skips it. Counts
    // without a layout name get a suffix, e.g. 3 gives "3 ch".
    switch (channels) {
    case 0: return {};
    case 1: return QStringLiteral("mono");
    case 2: return QStringLiteral("2.0");
    case 6: return QStringLiteral("5.1");
    case 8: return QStringLiteral("7.1");
    default: return QString::number(channels) + QStringLiteral(" ch");
    }
}

QString trackLabel(const SourceTrack &t)
{
    QStringList parts;
    if (!t.language.isEmpty())
        parts << t.language;
    parts << trackCodecText(t);
    // Only sound tracks with a known count get a channel part, so subtitles read like "deu SRT"
    // and an untagged track starts with its codec, e.g. "AAC 2.0".
    if (t.type == 'a' && t.channels > 0)
        parts << channelsText(t.channels);
    return parts.join(QLatin1Char(' '));
}

bool isChoosableTrack(const SourceTrack &t)
{
    return t.type == 'a' || t.type == 's';
}

TrackChoice::TrackChoice(QWidget *parent) : QGroupBox(QStringLiteral("Spuren übernehmen"), parent)
{
    setToolTip(QStringLiteral("Ton- und Untertitelspuren, die das Video behält"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    FSoundLabel = new QLabel(QStringLiteral("Ton:"), this);
    FSubtitleLabel = new QLabel(QStringLiteral("Untertitel:"), this);
    FSoundTicks = new QGridLayout;
    FSubtitleTicks = new QGridLayout;
    // Column kTicksPerLine stays empty with stretch 1, so the boxes pack to the left and any extra
    // width goes to that column.
    for (QGridLayout *ticks : {FSoundTicks, FSubtitleTicks}) {
        ticks->setVerticalSpacing(2);
        ticks->setColumnStretch(kTicksPerLine, 1);
    }
    grid->addWidget(FSoundLabel, 0, 0, Qt::AlignTop);
    grid->addLayout(FSoundTicks, 0, 1);
    grid->addWidget(FSubtitleLabel, 1, 0, Qt::AlignTop);
    grid->addLayout(FSubtitleTicks, 1, 1);
    grid->setColumnStretch(1, 1);
    // Starting with no tracks hides the group and both labels until a source arrives, and emits
    // changed once.
    setTracks({});
}

void TrackChoice::setTracks(const SourceTracks &tracks)
{
    // The old boxes are deleted outright, so any pointer that box() returned before this call must
    // not be used afterwards.
    qDeleteAll(FBoxes);
    FBoxes.clear();
    FTracks = tracks;
    int sound = 0, subtitles = 0;
    for (const SourceTrack &t : tracks) {
        if (!isChoosableTrack(t))
            continue;
        auto *box = new QCheckBox(trackLabel(t), this);
        // The tooltip names the stream as "#0:N", then adds the title when it is set and a default
        // marker.
        QString tip = QStringLiteral("#0:") + QString::number(t.index);
        if (!t.title.isEmpty())
            tip += QStringLiteral(" „") + t.title + QStringLiteral("“");
        if (t.isDefault)
            tip += QStringLiteral(" (Standard)");
        box->setToolTip(tip);
        // Every box starts ticked and is connected only after that, so building emits no toggled
        // signals; unticked choices from an earlier source must be restored afterwards with
        // setUntickedTracks.
        box->setChecked(true);
        box->setProperty("stream", t.index);
        connect(box, &QCheckBox::toggled, this, &TrackChoice::changed);
        // Sound and subtitle keep separate counters, so each grid fills on its own. With
        // kTicksPerLine 2, the third sound box (n = 2) goes to row 1, column 0.
        int &n = t.type == 'a' ? sound : subtitles;
        (t.type == 'a' ? FSoundTicks : FSubtitleTicks)->addWidget(box, n / kTicksPerLine, n % kTicksPerLine);
        ++n;
        FBoxes << box;
    }
    FSoundLabel->setVisible(sound > 0);
    FSubtitleLabel->setVisible(subtitles > 0);
    // The whole group hides when the source has no sound or subtitle track at all.
    setVisible(!FBoxes.isEmpty());
    emit changed();
}

QVector<int> TrackChoice::untickedTracks() const
{
    QVector<int> out;
    for (const QCheckBox *box : FBoxes)
        if (!box->isChecked())
            out << box->property("stream").toInt();
    // Sorted so the result depends only on the ticks, not on file order.
    std::sort(out.begin(), out.end());
    return out;
}

void TrackChoice::setUntickedTracks(const QVector<int> &unticked)
{
    // Each box whose state flips emits toggled and so changed, once per box. Numbers that match no
    // box are simply never hit.
    for (QCheckBox *box : std::as_const(FBoxes))
        box->setChecked(!unticked.contains(box->property("stream").toInt()));
}

QCheckBox *TrackChoice::box(int index) const
{
    // A linear search by the "stream" property. It returns the first box with that number, or null
    // when no box has it.
    for (QCheckBox *b : FBoxes)
        if (b->property("stream").toInt() == index)
            return b;
    return nullptr;
}

} // namespace vidmaro
