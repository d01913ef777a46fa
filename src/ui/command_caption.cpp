#include "ui/command_caption.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace korvane {

namespace {

// The caption as its text reads: "&" marks the access key and is not drawn, "&&" is one "&".
QString ShownText(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&' && ++i == caption.size()) break;
    shown += caption[i];
  }
  return shown;
}

// What assistive technology is told of a caption: a button, named by its accessible name or its
// shown text, that its press action clicks. No key presses it and it never takes the focus, as
// for the pointer and the keyboard.
class CaptionAccessible : public QAccessibleWidget {
 public:
  explicit CaptionAccessible(CommandCaption* caption) : QAccessibleWidget(caption, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? ShownText(Caption()->text()) : name;
    }
    if (kind == QAccessible::Accelerator) return {};  // the access key does nothing
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.focusable = false;
    return state;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Queued: a command may show a modal dialog, which must not hold the caller's request open.
  void doAction(const QString& action) override {
    if (action != pressAction()) return;
    CommandCaption* caption = Caption();
    QMetaObject::invokeMethod(
        caption, [caption] {
          if (caption->isEnabled()) emit caption->Click();
        },
        Qt::QueuedConnection);
  }

 private:
  CommandCaption* Caption() const { return static_cast<CommandCaption*>(widget()); }
};

QAccessibleInterface* CaptionAccessibleFactory(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(CommandCaption::staticMetaObject.className()) || !object) return nullptr;
  return new CaptionAccessible(static_cast<CommandCaption*>(object));
}

}  // namespace

CommandCaption::CommandCaption(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  static const bool accessible = (QAccessible::installFactory(CaptionAccessibleFactory), true);
  (void)accessible;
  setMouseTracking(true);
  setAutoFillBackground(true);
}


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
