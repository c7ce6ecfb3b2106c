#include "helpwindows/THelpForm.h"

THelpForm::THelpForm(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx) {}
