#pragma once
// Where the player and the encoder's preview put pictures for display. The drawing side lives
// with the windows; the engine calls a sink from its own threads and knows no widgets.

struct AVFrame;

class TFrameSink {
public:
    virtual ~TFrameSink() = default;
    // A decoded picture in any pixel format. The sink takes what it needs before it returns;
    // the engine reuses the frame afterwards.
    virtual void presentFrame(const AVFrame *frame) = 0;
    // Nothing to show any more (stopped, or a file without pictures).
    virtual void clearFrame() = 0;
    // Optional two steps for a picture that is due later: convert it now, show it when its time
    // comes, so that showing costs no conversion. prepareFrame answers false when the sink has no
    // such step (the caller then uses presentFrame); a later prepareFrame replaces the picture.
    virtual bool prepareFrame(const AVFrame *frame)
    {
        (void)frame;
        return false;
    }
    virtual void showPreparedFrame() {}
};
