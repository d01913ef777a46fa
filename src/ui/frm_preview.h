// The window that shows the picture of the last faithful conversion, apart from the fixed main window.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <span>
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
  // The picture of `midi`, the bytes of the MIDI file written at `midi_path`; a null image when
  // they are no MIDI file. Safe off the window's thread.
  static QImage PictureOf(std::span<const std::uint8_t> midi, const std::string& midi_path);

 private:
  QScrollArea* scrArea;
  QLabel* imgPicture;
};

}  // namespace korvane
