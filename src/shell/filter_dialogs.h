#pragma once
// The dialogs of the blur and sharpen filters. They show the models of
// src/filters: the motion, zoom and Gaussian blurs preview a crop of the
// layer in the dialog; custom sharpen previews on the canvas itself.
#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>

#include "filters/filter_dialogs.h"
#include "filters/filter_previews.h"

class QCheckBox;
class QDial;
class QLabel;
class QLineEdit;
class QSlider;

namespace vl {

// A crop of the layer, filtered: dragging with the left button pans it, and
// the filter runs again when the button is let go. A click without moving
// can pick a point instead (the zoom blur's centre).
class TFilterPreviewView : public QWidget {
  Q_OBJECT

 public:
  TFilterPreviewView(const TPaper& paper, int32_t layer, QSize size, QWidget* parent = nullptr);
  // What to filter the crop with; none shows it as it is.
  std::function<std::unique_ptr<LayerFilter>()> filter;
  // Called with a layer point when the view is clicked without dragging.
  std::function<void(Point)> picked;
  // A marker at a layer point (the zoom centre), or none.
  void setMarker(const Point* p);
  void refresh();
  DialogPreview& preview() { return view; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  QSize sizeHint() const override;

 private:
  void show(bool filtered);
  DialogPreview view;
  QImage image;
  QPoint pressed;
  bool dragging = false, moved = false, hasMarker = false;
  Point marker;
};

// "모션블러": the amount slider, the angle dial and the preview.
class TMotionBlurDialog : public QDialog {
  Q_OBJECT

 public:
  TMotionBlurDialog(const TPaper& paper, int32_t layer, QWidget* parent = nullptr);
  MotionBlurModel& model() { return values; }
  QSlider* distanceSlider() const { return distance; }
  QDial* angleDial() const { return angle; }
  void accept() override;

 private:
  void changed();
  MotionBlurModel values;
  QSlider* distance = nullptr;
  QDial* angle = nullptr;
  QLabel *distanceText = nullptr, *angleText = nullptr;
  TFilterPreviewView* view = nullptr;
};

// "Zoom 원형블러": the amount slider and the centre, picked in the preview.
class TZoomBlurDialog : public QDialog {
  Q_OBJECT

 public:
  TZoomBlurDialog(const TPaper& paper, int32_t layer, QWidget* parent = nullptr);
  ZoomBlurModel& model() { return values; }
  QSlider* strengthSlider() const { return strength; }
  void accept() override;

 private:
  void changed();
  ZoomBlurModel values;
  bool locked = false;
  QSlider* strength = nullptr;
  QLabel *strengthText = nullptr, *centreText = nullptr;
  TFilterPreviewView* view = nullptr;
};

// "가우시안 블러": the strength slider and its edit box, and the preview.
class TGaussDialog : public QDialog {
  Q_OBJECT

 public:
  TGaussDialog(const TPaper& paper, int32_t layer, QWidget* parent = nullptr);
  GaussModel& model() { return values; }
  QSlider* strengthSlider() const { return strength; }
  QLineEdit* strengthEdit() const { return edit; }
  void accept() override;

 private:
  void changed();
  void typed();
  GaussModel values;
  QSlider* strength = nullptr;
  QLineEdit* edit = nullptr;
  TFilterPreviewView* view = nullptr;
};

// "샤프": the strength slider with its reset, previewed on the whole layer.
class TSharpCustomDialog : public QDialog {
  Q_OBJECT

 public:
  // The preview owns the backup and, on OK, runs the filter recorded.
  TSharpCustomDialog(TPaper& paper, TFlowImage& flow, int32_t layer, QWidget* parent = nullptr);
  SharpCustomModel& model() { return values; }
  QSlider* strengthSlider() const { return strength; }
  QCheckBox* previewBox() const { return previewCheck; }
  CanvasPreview& canvasPreview() { return preview; }
  // Whether OK's run changed the layer.
  bool applied() const { return done; }
  void accept() override;
  void reject() override;

 private:
  void previewNow();
  SharpCustomModel values;
  CanvasPreview preview;
  Area whole;
  QSlider* strength = nullptr;
  QLabel* strengthText = nullptr;
  QCheckBox* previewCheck = nullptr;
  bool done = false;
};

}  // namespace vl
