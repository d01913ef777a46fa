// The window that shows the picture of the last faithful conversion, apart from the fixed main window.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <span>
#include <string>

#include "preview/raster_picture.h"

class QComboBox;
class QLabel;
class QStackedWidget;

namespace korvane {

class PictureView;

class frmPreview : public QWidget {
  Q_OBJECT

 public:
  // A top-level window of its own; `owner` (the main window) closes it when it goes. Escape and
  // Ctrl+W close it.
  explicit frmPreview(QWidget* owner = nullptr);

  // Shows `picture` (its devicePixelRatio the device pixels it has a pixel), titled by the MIDI
  // file it draws, at the zoom chosen: "fit" scales it into the window, the lane names and the
  // header stay in view while the rest scrolls. The window keeps its size, place and state, and
  // does not take the focus.
  void ShowPicture(const QImage& picture, const QString& midi_path);
  // Says that `midi_path` no longer holds the conversion drawn, in place of the picture.
  void ShowGone(const QString& midi_path);
  // Brings the window to the user: shown (the first time fitted to the screen), restored from
  // minimised, raised and given the focus.
  void Present();
  // The picture shown; null while ShowGone's text shows.
  QImage Picture() const;

  // The raster as an image that owns its pixels.
  static QImage ImageOf(const preview::Raster& raster);
  // The picture of `midi`, the bytes of the MIDI file written at `midi_path`, drawn for a screen
  // of `ratio` device pixels a pixel; a null image when they are no MIDI file. Safe off the
  // window's thread.
  static QImage PictureOf(std::span<const std::uint8_t> midi, const std::string& midi_path, qreal ratio = 1);
  // What tells the bytes of a file apart: whether a file still holds what was written.
  static QByteArray Digest(std::span<const std::uint8_t> bytes);
  // Whether the file at `path` holds the bytes of `digest`.
  static bool FileHolds(const QString& path, const QByteArray& digest);

 protected:
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* cboZoom;
  QStackedWidget* stkShown;
  PictureView* picView;
  QLabel* lblGone;
  QByteArray placed_;  // the user's size and place when last hidden
  bool shown_before_ = false;
};

}  // namespace korvane
