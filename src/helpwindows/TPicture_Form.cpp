#include "helpwindows/TPicture_Form.h"

TPicture_Form::TPicture_Form(vidmaro::AppContext &ctx, QWidget *parent) : QDialog(parent), FCtx(ctx) {}
