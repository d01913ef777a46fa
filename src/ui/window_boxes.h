// The window's message boxes: modal, and centred on the window once it is on the screen.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace korvane {

// A failed conversion's message.
void ShowFailureBox(QWidget* window, const QString& message);
// The warnings of a conversion that went through, one a line.
void ShowWarningsBox(QWidget* window, const QStringList& warnings);
// A notice that asks nothing.
void ShowNoticeBox(QWidget* window, const QString& message);
// Asks `text`; whether the answer is yes (no is the default).
bool AskYesNo(QWidget* window, const QString& text);
// The program's name, version and licence.
void ShowAboutBox(QWidget* window);

}  // namespace korvane
