#pragma once
// Prompt service for window tests: records every message and answers questions from a script.

#include "common/PromptService.h"

#include <QList>
#include <QString>
#include <QStringList>

class ScriptedPrompt : public vidmaro::PromptService {
public:
    enum Kind { Notice, Warning, Question };
    struct Entry {
        Kind kind;
        QString text;
    };

    QList<Entry> shown;        // every prompt, in order
    QList<bool> answers;       // answers to the next questions, in order
    bool defaultAnswer = false; // when the script has run out

    void notice(const QString &text, QWidget *) override { shown.append({Notice, text}); }
    void warning(const QString &text, QWidget *) override { shown.append({Warning, text}); }
    bool question(const QString &text, QWidget *) override
    {
        shown.append({Question, text});
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Entry &e : shown)
            out << e.text;
        return out;
    }
};
