#pragma once
// Main window: job list, commands, conversion run and player panel.

#include "common/AppContext.h"

#include <QMainWindow>

class TfrmConverter : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmConverter(vidmaro::AppContext &ctx, QWidget *parent = nullptr);

private:
    vidmaro::AppContext &FCtx;
};
