#include "mainwindow/TfrmConverter.h"

TfrmConverter::TfrmConverter(vidmaro::AppContext &ctx, QWidget *parent) : QMainWindow(parent), FCtx(ctx)
{
    setWindowTitle(QStringLiteral("Vidmaro"));
}
