#include "logwindow/TLogForm.h"

TLogForm::TLogForm(vidmaro::AppContext &ctx, TFFLogger &logger, QWidget *parent)
    : QDialog(parent), FCtx(ctx), FLogger(logger)
{
}

void TLogForm::RW_Ini(bool) {}
