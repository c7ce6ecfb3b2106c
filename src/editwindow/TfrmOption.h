#pragma once
// Edit window: navigation, cut list, picture settings and overlays.

#include "common/AppContext.h"

#include <QDialog>

class TfrmOption : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOption(vidmaro::AppContext &ctx, QWidget *parent = nullptr);
    void RW_Ini(bool read_ini);

private:
    vidmaro::AppContext &FCtx;
};
