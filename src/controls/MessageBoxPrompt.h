#pragma once
// The program's prompt service on QMessageBox: notices, warnings with the application title
// as caption, and Yes/No questions with German buttons.

#include "common/PromptService.h"

#include <QMessageBox>

namespace vidmaro {

class MessageBoxPrompt : public PromptService {
public:
    static inline const QString kTitle = QStringLiteral("Vidmaro");

    void notice(const QString &text, QWidget *parent = nullptr) override;
    void warning(const QString &text, QWidget *parent = nullptr) override;
    bool question(const QString &text, QWidget *parent = nullptr) override;

    // The boxes as they are shown, for checking their make-up without a user.
    static void setUpNotice(QMessageBox &box, const QString &text);
    static void setUpWarning(QMessageBox &box, const QString &text);
    static void setUpQuestion(QMessageBox &box, const QString &text);
};

} // namespace vidmaro
