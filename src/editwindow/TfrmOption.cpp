#include "editwindow/TfrmOption.h"

TfrmOption::TfrmOption(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx) {}

void TfrmOption::RW_Ini(bool) {}
