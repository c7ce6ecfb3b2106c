/*
 * Implements the prompt service with modal QMessageBox dialogs. Each public call builds a box on
 * the stack, lets one of the static setUp functions give it icon, caption, text and buttons, and
 * runs it with exec(). The setUp functions hold all of a box's make-up, so a box shown to the user
 * and one built by calling them directly look the same.
 */
#include "controls/MessageBoxPrompt.h"

#include <QAbstractButton>
#include <QApplication>

namespace vidmaro {

namespace {
QWidget *ownerFor(QWidget *parent)
{
    // Without a parent the box belongs to the active window, so it stays in front of it.
    return parent ? parent : QApplication::activeWindow();
}
} // namespace

void MessageBoxPrompt::setUpNotice(QMessageBox &box, const QString &text)
{
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(kTitle);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
}

void MessageBoxPrompt::setUpWarning(QMessageBox &box, const QString &text)
{
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(kTitle);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
}

void MessageBoxPrompt::setUpQuestion(QMessageBox &box, const QString &text)
{
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(kTitle);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The Yes and No buttons exist only after setStandardButtons(), so their texts are set after
    // it.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    box.setDefaultButton(QMessageBox::Yes);
    // Escape counts as No.
    box.setEscapeButton(QMessageBox::No);
}

void MessageBoxPrompt::notice(const QString &text, QWidget *parent)
{
    QMessageBox box(ownerFor(parent));
    setUpNotice(box, text);
    box.exec();
}

void MessageBoxPrompt::warning(const QString &text, QWidget *parent)
{
    QMessageBox box(ownerFor(parent));
    setUpWarning(box, text);
    box.exec();
}

bool MessageBoxPrompt::question(const QString &text, QWidget *parent)
{
    QMessageBox box(ownerFor(parent));
    setUpQuestion(box, text);
    // Any result other than Yes, No included, gives false.
    return box.exec() == QMessageBox::Yes;
}

} // namespace vidmaro
