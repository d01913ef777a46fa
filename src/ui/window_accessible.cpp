/*
 * Installs a Qt accessibility factory that gives the listed classes the Window role when they are
 * top-level, and declines every other object by returning null.
 */
#include "ui/window_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace korvane {

namespace {

// Compared whole with the class name Qt passes, so the namespace must be included.
constexpr const char* kWindowClasses[] = {"korvane::frmMain", "korvane::frmPreview"};

QAccessibleInterface* WindowAccessibleFactory(const QString& class_name, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !widget->isWindow()) return nullptr;
  for (const char* window : kWindowClasses)
    if (class_name == QLatin1String(window)) return new QAccessibleWidget(widget, QAccessible::Window);
  return nullptr;
}

}  // namespace

void TellWindowsAsFrames() {
  // The static's initialiser runs once, so a repeated call does not install the factory again.
  static const bool installed = (QAccessible::installFactory(WindowAccessibleFactory), true);
  (void)installed;
}

}  // namespace korvane
