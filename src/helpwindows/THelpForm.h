#pragma once
// Help window.

#include "common/AppContext.h"

#include <QDialog>

class THelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(vidmaro::AppContext &ctx, QWidget *parent = nullptr);

private:
    vidmaro::AppContext &FCtx;
};
