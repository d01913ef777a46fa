// A caption used as a command: plain text on the window's ground that reports the pointer's
// moves, presses, releases and clicks, and shows its state only through its text colour. To
// assistive technology it is a button whose press action clicks it while it is enabled.
#pragma once

#include <QColor>
#include <QLabel>

namespace korvane {

class CommandCaption : public QLabel {
  Q_OBJECT

 public:
  // `caption` may mark its access key with "&": the "&" is not drawn, the letter after it is
  // drawn underlined. The key itself does nothing.
  CommandCaption(const QString& caption, QWidget* parent);

  // The text colour while enabled; a disabled caption keeps it but draws greyed.
  void SetForeColor(const QColor& color);

 signals:
  void MouseMove();
  void MouseDown();
  void MouseUp();
  // A press and release of the primary button over this caption; comes after MouseUp.
  void Click();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool primary_pressed_ = false;
};

}  // namespace korvane
