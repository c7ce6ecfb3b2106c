#pragma once
// Every message box and Yes/No question of the program goes through one prompt service, so
// tests can replace it with scripted answers.

#include <QString>

class QWidget;

namespace vidmaro {

class PromptService {
public:
    virtual ~PromptService() = default;
    // A plain notice with an OK button.
    virtual void notice(const QString &text, QWidget *parent = nullptr) = 0;
    // A warning whose caption is the application title.
    virtual void warning(const QString &text, QWidget *parent = nullptr) = 0;
    // A Yes/No question; true for Yes.
    virtual bool question(const QString &text, QWidget *parent = nullptr) = 0;
};

} // namespace vidmaro
