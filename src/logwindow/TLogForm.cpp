#include "logwindow/TLogForm.h"

TLogForm::TLogForm(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx) {}

void TLogForm::RW_Ini(bool) {}
