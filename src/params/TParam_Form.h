#pragma once
// Output parameter window.

#include "common/AppContext.h"

#include <QDialog>

class TParam_Form : public QDialog {
    Q_OBJECT
public:
    explicit TParam_Form(vidmaro::AppContext &ctx, QWidget *parent = nullptr);
    void RW_Ini(bool read_ini);

private:
    vidmaro::AppContext &FCtx;
};
