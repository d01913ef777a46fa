#include "ui/frm_preview.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "preview/piano_roll.h"
#include "preview/preview.h"

namespace korvane {

namespace {

// The zoom control's entries: a factor of the picture's own pixels; 0 fits it to the window.
struct ZoomEntry {
  const char* caption;
  double factor;
};
constexpr ZoomEntry kZooms[] = {{"fit", 0}, {"50%", 0.5}, {"100%", 1}, {"200%", 2}};

// The picture's parts that stay in view while the rest scrolls: the lane names down the left,
// the title and ruler across the top, in the picture's pixels.
constexpr double kLaneNamesWidth = preview::kPlotLeft;
constexpr double kHeaderHeight = preview::kPlotTop;

}  // namespace

// The picture, scaled by the zoom, its lane names and header pinned while it scrolls.
class PictureView : public QAbstractScrollArea {
 public:
  explicit PictureView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Base);
  }

  void SetPicture(const QImage& picture) {
    picture_ = picture;
    UpdateBars();
  }
  void SetZoom(double factor) {
    zoom_ = factor;
    UpdateBars();
  }
  const QImage& Picture() const { return picture_; }
  // The picture's size in its own pixels.
  QSizeF PictureSize() const { return picture_.isNull() ? QSizeF() : QSizeF(picture_.size()) / Ratio(); }

 protected:
  void resizeEvent(QResizeEvent*) override { UpdateBars(); }
  void scrollContentsBy(int, int) override { viewport()->update(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    if (picture_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = Scale();
    const QSizeF view = viewport()->size();
    const double names = std::min(kLaneNamesWidth * scale, view.width());
    const double header = std::min(kHeaderHeight * scale, view.height());
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Each part of the view with how far it has scrolled: the plot both ways, the header only
    // across, the lane names only down, their corner not at all.
    Draw(painter, QRectF(names, header, view.width() - names, view.height() - header), scrolled);
    Draw(painter, QRectF(names, 0, view.width() - names, header), {scrolled.x(), 0});
    Draw(painter, QRectF(0, header, names, view.height() - header), {0, scrolled.y()});
    Draw(painter, QRectF(0, 0, names, header), {0, 0});
  }

 private:
  double Ratio() const { return std::max(1.0, picture_.devicePixelRatio()); }

  double Scale() const {
    const QSizeF own = PictureSize();
    if (zoom_ > 0 || own.isEmpty()) return zoom_ > 0 ? zoom_ : 1;
    return std::min(viewport()->width() / own.width(), viewport()->height() / own.height());
  }

  // The picture's part under `target`, a rectangle of the view, `offset` scrolled away.
  void Draw(QPainter& painter, const QRectF& target, const QPointF& offset) const {
    const double scale = Scale();
    QRectF source((target.topLeft() + offset) / scale, target.size() / scale);
    source &= QRectF(QPointF(0, 0), PictureSize());
    if (source.isEmpty()) return;
    const QRectF drawn(source.topLeft() * scale - offset, source.size() * scale);
    const double ratio = Ratio();
    painter.drawImage(drawn, picture_,
                      QRectF(source.topLeft() * ratio, source.size() * ratio));
  }

  void UpdateBars() {
    const QSizeF shown = PictureSize() * Scale();
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(shown.width())) - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(shown.height())) - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    viewport()->update();
  }

  QImage picture_;
  double zoom_ = 0;
};

frmPreview::frmPreview(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("frmPreview"));
  setWindowTitle(QStringLiteral("korvane: the last conversion"));
  cboZoom = new QComboBox;
  cboZoom->setObjectName(QStringLiteral("cboZoom"));
  cboZoom->setAccessibleName(QStringLiteral("zoom"));
  for (const ZoomEntry& zoom : kZooms) cboZoom->addItem(QString::fromUtf8(zoom.caption), zoom.factor);
  auto* lblZoom = new QLabel(QStringLiteral("&zoom:"));
  lblZoom->setBuddy(cboZoom);
  cboZoom->installEventFilter(this);
  picView = new PictureView(this);
  picView->setObjectName(QStringLiteral("picView"));
  picView->setAccessibleName(QStringLiteral("the last conversion"));
  picView->setAccessibleDescription(
      QStringLiteral("A piano roll of the MIDI file: a lane for each track, named at the left, its notes as bars "
                     "along the time, the bars and beats numbered across the top."));
  connect(cboZoom, &QComboBox::currentIndexChanged, this,
          [this](int index) { picView->SetZoom(cboZoom->itemData(index).toDouble()); });
  lblGone = new QLabel;
  lblGone->setObjectName(QStringLiteral("lblGone"));
  lblGone->setAlignment(Qt::AlignCenter);
  lblGone->setWordWrap(true);
  stkShown = new QStackedWidget;
  stkShown->addWidget(picView);
  stkShown->addWidget(lblGone);

  // Unlike the main window this one may be resized: the picture is larger than most laptops' screens.
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(6, 4, 6, 4);
  controls->addWidget(lblZoom);
  controls->addWidget(cboZoom);
  controls->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(controls);
  layout->addWidget(stkShown, 1);
}

namespace {

bool ClosingKey(const QKeyEvent* event) {
  return (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
         (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier);
}

}  // namespace

void frmPreview::keyPressEvent(QKeyEvent* event) {
  if (!ClosingKey(event)) return QWidget::keyPressEvent(event);
  close();
}

// The zoom control would take Ctrl+W as a letter to look for among its entries.
bool frmPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && ClosingKey(static_cast<QKeyEvent*>(event))) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void frmPreview::ShowPicture(const QImage& picture, const QString& midi_path) {
  setWindowTitle(QStringLiteral("korvane: %1").arg(QFileInfo(midi_path).fileName()));
  picView->SetPicture(picture);
  stkShown->setCurrentWidget(picView);
}

void frmPreview::ShowGone(const QString& midi_path) {
  setWindowTitle(QStringLiteral("korvane: %1").arg(QFileInfo(midi_path).fileName()));
  picView->SetPicture({});
  lblGone->setText(tr("%1 no longer holds the last conversion: it has been replaced or removed since.").arg(midi_path));
  stkShown->setCurrentWidget(lblGone);
}

void frmPreview::Present() {
  if (!placed_.isEmpty()) {
    restoreGeometry(placed_);
  } else if (!shown_before_) {
    // The picture whole at its own size where the screen has room, else as much as fits.
    QSize size = picView->PictureSize().toSize() + QSize(0, sizeHint().height());
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
      size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
  }
  shown_before_ = true;
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

QImage frmPreview::Picture() const { return picView->Picture(); }

void frmPreview::hideEvent(QHideEvent* event) {
  // Minimised is no hiding: the window keeps its place then by itself.
  if (!isMinimized()) placed_ = saveGeometry();
  QWidget::hideEvent(event);
}

QImage frmPreview::ImageOf(const preview::Raster& raster) {
  // Rows are packed: 5 pixels take 15 bytes, where QImage would otherwise assume 16.
  const QImage view(raster.rgb.data(), raster.width, raster.height, raster.width * 3, QImage::Format_RGB888);
  // The view only borrows the raster's bytes, which PictureOfFile destroys on return.
  return view.copy();
}

QImage frmPreview::PictureOf(std::span<const std::uint8_t> midi, const std::string& midi_path, qreal ratio) {
  // Whole device pixels; a screen between two sizes gets the larger, scaled down when drawn.
  const int scale = std::clamp(static_cast<int>(std::ceil(ratio - 0.01)), 1, 3);
  auto raster = PreviewRaster(midi, midi_path, scale);
  if (!raster) return {};
  QImage image = ImageOf(*raster);
  image.setDevicePixelRatio(scale);
  return image;
}

QByteArray frmPreview::Digest(std::span<const std::uint8_t> bytes) {
  return QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      QCryptographicHash::Sha256);
}

bool frmPreview::FileHolds(const QString& path, const QByteArray& digest) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  return hash.addData(&file) && hash.result() == digest;
}

}  // namespace korvane
