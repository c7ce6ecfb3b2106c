#include "params/TParam_Form.h"

TParam_Form::TParam_Form(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx) {}

void TParam_Form::RW_Ini(bool) {}
