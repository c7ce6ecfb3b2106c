#pragma once
// Log window: engine log and the program's log lines.

#include "common/AppContext.h"

#include <QDialog>

class TFFLogger;

class TLogForm : public QDialog {
    Q_OBJECT
public:
    TLogForm(vidmaro::AppContext &ctx, TFFLogger &logger, QWidget *parent = nullptr);
    void RW_Ini(bool read_ini);

private:
    vidmaro::AppContext &FCtx;
    TFFLogger &FLogger;
};
