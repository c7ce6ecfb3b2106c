#pragma once
// Picture viewer for the edit window's preview.

#include "common/AppContext.h"

#include <QDialog>

class TPicture_Form : public QDialog {
    Q_OBJECT
public:
    explicit TPicture_Form(vidmaro::AppContext &ctx, QWidget *parent = nullptr);

private:
    vidmaro::AppContext &FCtx;
};
