// The window that shows the picture of the last faithful conversion, apart from the fixed main window.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>

#include "preview/raster_picture.h"

class QLabel;
class QScrollArea;

namespace korvane {

class frmPreview : public QWidget {
 public:
  // A top-level window of its own; `owner` (the main window) closes it when it goes.
  explicit frmPreview(QWidget* owner = nullptr);

  // Shows `picture` at its own pixels, titled by the MIDI file it draws; the window fits the
  // screen and scrolls what does not.
  void ShowPicture(const QImage& picture, const QString& midi_path);

  // The raster as an image that owns its pixels.
  static QImage ImageOf(const preview::Raster& raster);
  // The picture of the MIDI file at `midi_path`, read back from disk; a null image when that is
  // no regular file or no MIDI file. Safe off the window's thread.
  static QImage PictureOfFile(const std::string& midi_path);

 private:
  QScrollArea* scrArea;
  QLabel* imgPicture;
};

}  // namespace korvane
