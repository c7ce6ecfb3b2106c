#include "mainwindow/TfrmConverter.h"
#include "common/ProgramValues.h"
#include "common/PromptService.h"

#include <QApplication>

namespace {
class NoPrompt : public vidmaro::PromptService {
public:
    void notice(const QString &, QWidget *) override {}
    void warning(const QString &, QWidget *) override {}
    bool question(const QString &, QWidget *) override { return false; }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    vidmaro::ProgramValues values;
    NoPrompt prompt;
    vidmaro::AppContext ctx{values, prompt, {}};
    TfrmConverter w(ctx);
    w.show();
    return app.exec();
}
