// The Filter menu of the main window: the repeat command first, then the
// blurs and the sharpens in their submenus. Every filter command needs a
// canvas whose layer may be changed now: none while it replays or a stroke
// runs.
#include <QAction>
#include <QMenu>

#include "filters/blur_sharpen.h"
#include "filters/filter_packets.h"
#include "shell/draw_window.h"
#include "shell/filter_dialogs.h"
#include "shell/main_form.h"
#include "shell/qt_ui.h"
#include "undo/undo_manager.h"

namespace vl {
namespace {

using Maker = std::function<std::unique_ptr<LayerFilter>(TDrawWindow&)>;

// The filter names the command list uses, in menu order.
constexpr const char* kFilterCommands[] = {"actFilterRepeat",  "actFilterBlur",        "actFilterBlurStrong",
                                           "actFilterBlurMove", "actFilterBlurZoom",   "actFilterGauss",
                                           "actFilterSharp",    "actFilterSharpStrong", "actFilterSharpCustom"};

// A dialog on the canvas's current layer; its filter after OK, else none.
template <class Dialog>
std::unique_ptr<LayerFilter> fromDialog(QWidget* parent, TDrawWindow& c, std::function<std::unique_ptr<LayerFilter>(Dialog&)> take) {
  Dialog d(c.paper(), c.paper().currentLayerIndex(), parent);
  if (d.exec() != QDialog::Accepted) return nullptr;
  return take(d);
}

}  // namespace

TDrawWindow* TMainForm::filterCanvas() const {
  TDrawWindow* c = editableCanvas();
  if (!c || !isCommandReady(c)) return nullptr;
  const CLayerData* l = c->paper().currentLayer();
  return l && l->pixels ? c : nullptr;
}

void TMainForm::runFilter(const Maker& make, TextId caption) {
  TDrawWindow* c = filterCanvas();
  if (!c) return;
  TPaper& p = c->paper();
  const int32_t layer = p.currentLayerIndex();
  // The backup comes first: without memory for it no dialog opens.
  std::unique_ptr<CBlockVMTC> backup = p.filterBackup(layer);
  if (!backup) return;
  std::unique_ptr<LayerFilter> f = make(*c);
  if (f) {
    FilterRun run;
    run.record = true;
    if (p.applyFilter(c->flow(), layer, *f, run, backup)) {
      // The repeat rebuilds the filter from its recorded parameters: the
      // same values, without a dialog.
      EventPacket packet;
      packet.u16(0).u16(0);
      f->AppendParameters(packet);
      const PaperOpEntry& e = paperOpEntry(f->Op());
      lastFilter = [bytes = packet.payload, category = e.category, code = e.code](TDrawWindow&) {
        FilterPacket again;
        return filterFromPacket(category, code, bytes.data(), bytes.size(), again) ? std::move(again.filter)
                                                                                  : nullptr;
      };
      lastFilterCaption = caption;
    }
  }
  c->viewport()->update();
  updateCommands();
  updateMemoryLine();
}

void TMainForm::createFilterCommands() {
  QMenu* filters = menu(kMenuFilter);
  // The repeat command heads the menu, whatever else is added to it.
  QAction* repeat = addCommand("actFilterRepeat", text(TextId::CmdFilterRepeat), text(TextId::HintFilterRepeat),
                               QKeySequence(Qt::CTRL | Qt::Key_F), kMenuCount, [this] {
                                 if (lastFilter) runFilter(lastFilter, lastFilterCaption);
                               });
  QAction* first = filters->actions().value(0, nullptr);
  filters->insertAction(first, repeat);
  filters->insertSeparator(first);

  QMenu* blur = new QMenu(toQt(text(TextId::MenuFilterBlurGroup)), filters);
  QMenu* sharp = new QMenu(toQt(text(TextId::MenuFilterSharpGroup)), filters);
  filters->insertMenu(first, blur);
  filters->insertMenu(first, sharp);
  if (first) filters->insertSeparator(first);

  // A filter command: its maker runs on the canvas, through a dialog when it has one.
  auto add = [this](QMenu* into, const char* name, TextId caption, TextId hint, Maker make) {
    QAction* a = addCommand(name, text(caption), text(hint), {}, kMenuCount,
                            [this, make, caption] { runFilter(make, caption); });
    into->addAction(a);
  };
  add(blur, "actFilterBlur", TextId::CmdFilterBlur, TextId::HintFilterBlur,
      [](TDrawWindow&) { return std::make_unique<BlurFilter>(false); });
  add(blur, "actFilterBlurStrong", TextId::CmdFilterBlurStrong, TextId::HintFilterBlurStrong,
      [](TDrawWindow&) { return std::make_unique<BlurFilter>(true); });
  // The dialogs' makers ask once; the repeat command then runs their values again.
  add(blur, "actFilterBlurMove", TextId::CmdFilterBlurMove, TextId::HintFilterBlurMove, [this](TDrawWindow& c) {
    return fromDialog<TMotionBlurDialog>(this, c, [](TMotionBlurDialog& d) { return d.model().Filter(); });
  });
  add(blur, "actFilterBlurZoom", TextId::CmdFilterBlurZoom, TextId::HintFilterBlurZoom, [this](TDrawWindow& c) {
    const CLayerData* l = c.paper().currentLayer();
    const bool locked = l && l->maskLock;
    return fromDialog<TZoomBlurDialog>(this, c, [locked](TZoomBlurDialog& d) { return d.model().Filter(locked); });
  });
  add(blur, "actFilterGauss", TextId::CmdFilterGauss, TextId::HintFilterGauss, [this](TDrawWindow& c) {
    return fromDialog<TGaussDialog>(this, c, [](TGaussDialog& d) { return d.model().Filter(); });
  });
  add(sharp, "actFilterSharp", TextId::CmdFilterSharp, TextId::HintFilterSharp,
      [](TDrawWindow&) { return std::make_unique<SharpenFilter>(false); });
  add(sharp, "actFilterSharpStrong", TextId::CmdFilterSharpStrong, TextId::HintFilterSharpStrong,
      [](TDrawWindow&) { return std::make_unique<SharpenFilter>(true); });
  // Custom sharpen previews on the canvas and runs its own filter on OK.
  QAction* custom = addCommand("actFilterSharpCustom", text(TextId::CmdFilterSharpCustom),
                               text(TextId::HintFilterSharpCustom), {}, kMenuCount, [this] {
                                 TDrawWindow* c = filterCanvas();
                                 if (!c) return;
                                 TSharpCustomDialog d(c->paper(), c->flow(), c->paper().currentLayerIndex(), this);
                                 if (!d.canvasPreview().Ready()) return;
                                 const bool ok = d.exec() == QDialog::Accepted && d.applied();
                                 if (ok) {
                                   const float s = d.model().Strength();
                                   lastFilter = [s](TDrawWindow&) -> std::unique_ptr<LayerFilter> {
                                     return std::make_unique<CustomSharpenFilter>(s);
                                   };
                                   lastFilterCaption = TextId::CmdFilterSharpCustom;
                                 }
                                 c->viewport()->update();
                                 updateCommands();
                                 updateMemoryLine();
                               });
  sharp->addAction(custom);
  connect(blur, &QMenu::aboutToShow, this, [this] { updateCommands(); });
  connect(sharp, &QMenu::aboutToShow, this, [this] { updateCommands(); });
}

void TMainForm::updateFilterCommands() {
  const bool ready = filterCanvas() != nullptr;
  for (const char* name : kFilterCommands)
    if (QAction* a = command(name)) a->setEnabled(ready);
  if (QAction* a = command("actFilterRepeat")) {
    a->setEnabled(ready && lastFilter != nullptr);
    a->setText(lastFilter ? toQt(formatMessage(text(TextId::CmdFilterRepeatNamed),
                                               {plainCaption(text(lastFilterCaption)).toStdString()}))
                          : toQt(text(TextId::CmdFilterRepeat)));
  }
}

}  // namespace vl
