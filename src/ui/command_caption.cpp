#include "ui/command_caption.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace korvane {

CommandCaption::CommandCaption(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setMouseTracking(true);
  setAutoFillBackground(true);
}

QColor CommandCaption::ForeColor() const { return palette().color(QPalette::Active, QPalette::WindowText); }

void CommandCaption::SetForeColor(const QColor& color) {
  QPalette colors = palette();
  // Only the enabled groups: the disabled group keeps the system's greyed text.
  colors.setColor(QPalette::Active, QPalette::WindowText, color);
  colors.setColor(QPalette::Inactive, QPalette::WindowText, color);
  setPalette(colors);
}

// Accepting every event keeps them from reaching the window behind: a caption's pointer events
// are its own. A disabled caption gets none; Qt hands them to what lies beneath.
void CommandCaption::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  emit MouseMove();
}

void CommandCaption::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) primary_pressed_ = true;
  emit MouseDown();
}

void CommandCaption::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool click = event->button() == Qt::LeftButton && primary_pressed_ && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) primary_pressed_ = false;
  emit MouseUp();
  if (click) emit Click();
}

// QLabel draws "&" literally unless it has a buddy, and a buddy would give the key a job.
void CommandCaption::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextShowMnemonic, palette(), isEnabled(),
                        text(), foregroundRole());
}

}  // namespace korvane
