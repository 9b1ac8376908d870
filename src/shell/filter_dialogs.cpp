/*
 * Builds the dialogs of the motion, zoom and Gaussian blurs and of custom sharpen over their
 * filter models. In each dialog a slider, dial or edit box writes into the model and then calls
 * changed(), which rewrites the labels and refreshes the preview. TFilterPreviewView asks its
 * filter callback for a fresh filter on every refresh, renders the crop through DialogPreview and
 * copies the rows into a QImage. Custom sharpen instead previews on the layer through
 * CanvasPreview, which is finished with the filter on OK and without one on cancel. Each accept
 * confirms its model before the dialog closes.
 */
#include "shell/filter_dialogs.h"

#include <QCheckBox>
#include <QDial>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cstring>

#include "filters/blur_sharpen.h"
#include "platform/strings.h"
#include "platform/ui_services.h"
#include "shell/qt_ui.h"

namespace vl {
namespace {

QSlider* makeSlider(int lo, int hi, int value, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setRange(lo, hi);
  s->setValue(value);
  // Each slider is at least 200 pixels wide.
  s->setMinimumWidth(200);
  return s;
}

QDialogButtonBox* okCancel(QDialog* d) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  // These connections call accept and reject virtually, so the dialogs' overrides below run on OK
  // and Cancel.
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return buttons;
}

// fromStdString reads the bytes as UTF-8.
QString fixedText(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- the preview view ----

TFilterPreviewView::TFilterPreviewView(const TPaper& paper, int32_t layer, QSize size, QWidget* parent)
    : QWidget(parent), view(paper, layer, {size.width(), size.height()}) {
  // The widget keeps exactly the crop's size, which sizeHint also reports.
  setFixedSize(size);
  setCursor(Qt::OpenHandCursor);
}

QSize TFilterPreviewView::sizeHint() const { return {view.View().width, view.View().height}; }

void TFilterPreviewView::setMarker(const Point* p) {
  // The point is copied, so the caller's pointer need not outlive the call; null hides the marker.
  hasMarker = p != nullptr;
  if (p) marker = *p;
  update();
}

void TFilterPreviewView::refresh() { show(true); }

void TFilterPreviewView::show(bool filtered) {
  // Until the view is ready, the previous image stays.
  if (!view.Ready()) return;
  // With no filter callback, or during a pan, the crop is rendered unfiltered.
  std::unique_ptr<LayerFilter> f = filtered && filter ? filter() : nullptr;
  const TMTC& shown = view.Render(f.get());
  image = QImage(shown.width, shown.height, QImage::Format_RGB32);
  for (int32_t y = 0; y < shown.height; ++y)
    std::memcpy(image.scanLine(y), shown.Row(y), size_t(shown.width) * 4);
  update();
}

void TFilterPreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image);
  if (hasMarker) {
    const Point c = view.Crop();
    // Layer coordinates minus the crop origin give widget coordinates; for example, a marker at
    // (300, 200) with the crop at (250, 150) draws an 11-pixel cross at (50, 50).
    const QPoint at(marker.x - c.x, marker.y - c.y);
    p.setPen(QPen(Qt::red, 1));
    p.drawLine(at - QPoint(5, 0), at + QPoint(5, 0));
    p.drawLine(at - QPoint(0, 5), at + QPoint(0, 5));
  }
}

void TFilterPreviewView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed = e->position().toPoint();
  dragging = true;
  moved = false;
}

void TFilterPreviewView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging) return;
  const QPoint now = e->position().toPoint(), d = now - pressed;
  // A press becomes a drag only once the pointer has moved 3 pixels (Manhattan distance), so small
  // jitter still counts as a click.
  if (!moved && d.manhattanLength() < 3) return;
  moved = true;
  setCursor(Qt::ClosedHandCursor);
  view.PanBy(d.x(), d.y());
  // Each pan moves by the distance since the last move event.
  pressed = now;
  // While panning the crop shows unfiltered.
  show(false);
}

void TFilterPreviewView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging) return;
  dragging = false;
  setCursor(Qt::OpenHandCursor);
  // A click without a drag hands picked the layer point: the crop origin plus the click position.
  if (!moved && picked) {
    const Point c = view.Crop();
    const QPoint at = e->position().toPoint();
    picked({c.x + at.x(), c.y + at.y()});
  }
  show(true);
}

// ---- motion blur ----

TMotionBlurDialog::TMotionBlurDialog(const TPaper& paper, int32_t layer, QWidget* parent) : QDialog(parent) {
  setWindowTitle(toQt(text(TextId::MotionBlurCaption)));
  distance = makeSlider(MotionBlurModel::kMinDistance, MotionBlurModel::kMaxDistance, values.Distance(), this);
  angle = new QDial(this);
  angle->setRange(0, 359);
  // Wrapping lets the dial pass from 359 straight to 0.
  angle->setWrapping(true);
  angle->setNotchesVisible(true);
  angle->setValue(values.AngleDegrees());
  distanceText = new QLabel(this);
  angleText = new QLabel(this);
  view = new TFilterPreviewView(paper, layer, {128, 128}, this);
  // The callback reads the current values, so each refresh filters with the latest settings.
  view->filter = [this] { return values.Filter(); };
  auto* form = new QFormLayout;
  auto* row = new QHBoxLayout;
  row->addWidget(distance);
  row->addWidget(distanceText);
  form->addRow(toQt(text(TextId::FilterAmount)), row);
  auto* dial = new QHBoxLayout;
  dial->addWidget(angle);
  dial->addWidget(angleText);
  form->addRow(toQt(text(TextId::FilterAngle)), dial);
  auto* top = new QHBoxLayout;
  top->addLayout(form);
  top->addWidget(view);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(okCancel(this));
  connect(distance, &QSlider::valueChanged, this, [this](int v) {
    values.SetDistance(v);
    changed();
  });
  connect(angle, &QDial::valueChanged, this, [this](int v) {
    values.SetAngleDegrees(v);
    changed();
  });
  // Fills the labels and the preview for the initial values.
  changed();
}

void TMotionBlurDialog::changed() {
  distanceText->setText(fixedText(values.DistanceText()));
  angleText->setText(fixedText(values.AngleText()));
  view->refresh();
}

void TMotionBlurDialog::accept() {
  values.Confirm();
  QDialog::accept();
}

// ---- zoom blur ----

TZoomBlurDialog::TZoomBlurDialog(const TPaper& paper, int32_t layer, QWidget* parent)
    : QDialog(parent), values(paper.layerAt(layer) ? paper.layerAt(layer)->ImageSize() : Size{}) {
  setWindowTitle(toQt(text(TextId::ZoomBlurCaption)));
  // The mask lock is read once, here, and passed to every filter the preview builds.
  locked = paper.layerAt(layer) && paper.layerAt(layer)->maskLock;
  strength = makeSlider(ZoomBlurModel::kMinStrength, ZoomBlurModel::kMaxStrength, values.Strength(), this);
  strengthText = new QLabel(this);
  centreText = new QLabel(this);
  view = new TFilterPreviewView(paper, layer, {128, 128}, this);
  view->filter = [this] { return values.Filter(locked); };
  view->picked = [this](Point p) {
    values.SetCentre(p);
    changed();
  };
  auto* form = new QFormLayout;
  auto* row = new QHBoxLayout;
  row->addWidget(strength);
  row->addWidget(strengthText);
  form->addRow(toQt(text(TextId::FilterAmount)), row);
  form->addRow(toQt(text(TextId::FilterCentre)), centreText);
  auto* top = new QHBoxLayout;
  top->addLayout(form);
  top->addWidget(view);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(okCancel(this));
  connect(strength, &QSlider::valueChanged, this, [this](int v) {
    values.SetStrength(v);
    changed();
  });
  changed();
}

void TZoomBlurDialog::changed() {
  strengthText->setText(fixedText(values.StrengthText()));
  const Point c = values.Centre();
  centreText->setText(QStringLiteral("%1, %2").arg(c.x).arg(c.y));
  // setMarker copies the point, so the address of the local is not kept.
  view->setMarker(&c);
  view->refresh();
}

void TZoomBlurDialog::accept() {
  values.Confirm();
  QDialog::accept();
}

// ---- Gaussian blur ----

TGaussDialog::TGaussDialog(const TPaper& paper, int32_t layer, QWidget* parent) : QDialog(parent) {
  setWindowTitle(toQt(text(TextId::GaussCaption)));
  strength = makeSlider(GaussModel::kMinSlider, GaussModel::kMaxSlider, values.Slider(), this);
  edit = new QLineEdit(this);
  edit->setMaximumWidth(70);
  view = new TFilterPreviewView(paper, layer, {200, 200}, this);
  view->filter = [this] { return values.Filter(); };
  auto* label = new QLabel(toQt(text(TextId::GaussStrength)), this);
  label->setBuddy(strength);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(strength);
  row->addWidget(edit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view, 0, Qt::AlignHCenter);
  layout->addLayout(row);
  layout->addWidget(okCancel(this));
  connect(strength, &QSlider::valueChanged, this, [this](int v) {
    values.SetSlider(v);
    changed();
  });
  // A typed value is taken when editing finishes (Enter or loss of focus).
  connect(edit, &QLineEdit::editingFinished, this, &TGaussDialog::typed);
  changed();
}

void TGaussDialog::changed() {
  edit->setText(fixedText(values.SigmaText()).trimmed());
  view->refresh();
}

void TGaussDialog::typed() {
  // On an unreadable number the model keeps its old value and the box shows it again.
  if (!values.SetText(edit->text().toStdString())) {
    // The value stays as it was.
    ui().Warning(text(TextId::NumberUnreadable));
    edit->setText(fixedText(values.SigmaText()).trimmed());
    return;
  }
  // Blocking the slider's signal stops its valueChanged from writing the slider's value back over
  // the typed one; changed then runs just once.
  const QSignalBlocker quiet(strength);
  strength->setValue(values.Slider());
  changed();
}

void TGaussDialog::accept() {
  // Enter in the edit box takes its value first.
  if (edit->hasFocus() && edit->isModified()) {
    // Cleared so the same text is not read twice; on unreadable text the dialog stays open.
    edit->setModified(false);
    if (!values.SetText(edit->text().toStdString())) {
      ui().Warning(text(TextId::NumberUnreadable));
      edit->setText(fixedText(values.SigmaText()).trimmed());
      return;
    }
  }
  values.Confirm();
  QDialog::accept();
}

// ---- custom sharpen ----

TSharpCustomDialog::TSharpCustomDialog(TPaper& paper, TFlowImage& flow, int32_t layer, QWidget* parent)
    : QDialog(parent), preview(paper, flow, layer) {
  setWindowTitle(toQt(text(TextId::SharpCustomCaption)));
  const CLayerData* l = paper.layerAt(layer);
  // The whole layer, or an empty Area when the index has no layer.
  whole = l ? Area(l->ImageSize()) : Area();
  strength = makeSlider(SharpCustomModel::kMinSlider, SharpCustomModel::kMaxSlider, values.Slider(), this);
  strengthText = new QLabel(fixedText(values.StrengthText()), this);
  auto* reset = new QPushButton(toQt(text(TextId::FilterReset)), this);
  // Keeps Reset from becoming the dialog's default button, so Enter does not press it.
  reset->setAutoDefault(false);
  previewCheck = new QCheckBox(toQt(text(TextId::FilterPreview)), this);
  previewCheck->setChecked(true);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(toQt(text(TextId::FilterStrength)), this));
  row->addWidget(strength);
  row->addWidget(strengthText);
  row->addWidget(reset);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(previewCheck);
  layout->addWidget(okCancel(this));
  connect(strength, &QSlider::valueChanged, this, [this](int v) {
    values.SetSlider(v);
    strengthText->setText(fixedText(values.StrengthText()));
    // Keyboard and wheel changes come without a release.
    if (!strength->isSliderDown()) previewNow();
  });
  connect(strength, &QSlider::sliderReleased, this, &TSharpCustomDialog::previewNow);
  // Setting the slider goes through valueChanged, which updates the model, the label and the
  // preview.
  connect(reset, &QPushButton::clicked, this, [this] { strength->setValue(SharpCustomModel::kResetSlider); });
  connect(previewCheck, &QCheckBox::toggled, this, [this](bool on) {
    // Turning the check box off disables the canvas preview; turning it on previews the current
    // strength again.
    preview.SetEnabled(on);
    if (on) previewNow();
  });
  previewNow();
}

void TSharpCustomDialog::previewNow() {
  // Nothing runs while the preview box is unchecked.
  if (!previewCheck->isChecked()) return;
  const auto f = values.Filter();
  // A strength of 0 does nothing: the layer as it was.
  if (!preview.Preview(*f, whole)) preview.Restore();
}

void TSharpCustomDialog::accept() {
  values.Confirm();
  const auto f = values.Filter();
  // applied() reports what Finish returned.
  done = preview.Finish(f.get());
  QDialog::accept();
}

void TSharpCustomDialog::reject() {
  // The preview is finished without a filter.
  preview.Finish(nullptr);
  QDialog::reject();
}

}  // namespace vl
