/*
 * Builds the main window of the drawing program: a multiple-document area holding one TDrawWindow
 * per paper, four docked panels, and menus whose entries are QActions kept by name in a map. Every
 * command is made through addCommand, and updateCommands works out their enabled and checked
 * states again from the active canvas; it runs when a menu opens, when a sub-window or panel
 * changes, and on each 30 ms timer tick. Every canvas shares the form's one stroke, mode manager
 * and colour manager, handed over by newCanvas and attachCanvas. Startup work waits for the first
 * activation or show, which either opens the command-line files or, in unattended mode, starts the
 * installed viewer replay that later reports a completion code and closes the window.
 */
#include "shell/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cstdio>

#include "events/oldest_paper.h"
#include "files/image_files.h"
#include "paperfile/paper_pictures.h"
#include "platform/app_profile.h"
#include "platform/strings.h"
#include "platform/ui_services.h"
#include "shell/cli/dialog_folder.h"
#include "shell/cli/product.h"
#include "shell/cli/render_mode.h"
#include "shell/cli/unattended_ui.h"
#include "shell/draw_window.h"
#include "shell/brush_picker.h"
#include "shell/layer_list.h"
#include "shell/new_canvas_dialog.h"
#include "shell/selection_list.h"
#include "shell/qt_ui.h"
#include "shell/tablet_input.h"
#include "shell/tool_window.h"

namespace vl {
namespace {

// A function-local static, so the hook exists before first use; it stays empty, and startViewer
// fails, until setViewerReplay installs one.
ViewerReplay& viewerReplay() {
  static ViewerReplay replay;
  return replay;
}

}  // namespace

// Replaces any earlier hook; the form reads it only when the viewer starts from firstActivation,
// so it must be set before then.
void setViewerReplay(ViewerReplay replay) { viewerReplay() = std::move(replay); }

// The order of steps matters: the menus exist before any addCommand call, the brush picker before
// the tablet and colour listeners that refresh it, the status labels before any canvas is
// attached, and all four panels before createPanelCommands reads their visibility.
TMainForm::TMainForm(const StartupOptions& options, QWidget* parent)
    : QMainWindow(parent), startup(options), report(options) {
  setWindowTitle(toQt(kProductName));
  area = new QMdiArea(this);
  setCentralWidget(area);
  // Called for its side effect: QMainWindow creates the status bar on first request.
  statusBar();
  setAcceptDrops(true);
  createMenus();
  createCommands();
  // A pen that draws a visible line until the pen slots bring the stored ones.
  stroke.SetWidth(5.0f);
  // The stored colours load before the tool window reads them; the pen then takes the current
  // tool's stored opacity, if the profile keeps one for that tool.
  colours.Load(appProfile());
  if (appProfile().hasToolOpacity(modes.tool())) stroke.SetOpacity(float(appProfile().getOpacity(modes.tool())));
  toolWindow = new TToolWindow(modes, colours, [this](int tool) { selectTool(tool); }, this);
  addDockWidget(Qt::LeftDockWidgetArea, toolWindow);
  brushPicker = new TBrushPicker(stroke, this);
  addDockWidget(Qt::RightDockWidgetArea, brushPicker);
  // The tablet is enabled unless the profile says to ignore it.
  tabletInput = new TTabletInput(stroke, !appProfile().ignoreTablet, this);
  connect(tabletInput, &TTabletInput::penChanged, brushPicker, &TBrushPicker::refresh);
  // Any colour change, whatever its source, refreshes the pen window.
  colours.AddListener([this](bool, bool, ColourSource) { brushPicker->refresh(); });
  createToolCommands();
  layerList = new TLayerList(this);
  addDockWidget(Qt::RightDockWidgetArea, layerList);
  selectionList = new TSelectionList(this);
  addDockWidget(Qt::RightDockWidgetArea, selectionList);
  createPanelCommands();
  createExchangeCommands();
  // Changing the active canvas points both lists at it; activeCanvas gives nullptr when no
  // sub-window is active.
  connect(area, &QMdiArea::subWindowActivated, this, [this] {
    updateCommands();
    layerList->setCanvas(activeCanvas());
    selectionList->setCanvas(activeCanvas());
  });

  // Each tick runs the canvases' own timerTick, the colour sync, the command states and the memory
  // line.
  timer = new QTimer(this);
  timer->setInterval(30);
  connect(timer, &QTimer::timeout, this, &TMainForm::timerTick);
  timer->start();
}

TMainForm::~TMainForm() {
  // The base class closes the canvases and panels after this object's own
  // members are gone; their signals must find nobody here by then.
  for (QObject* sender : {static_cast<QObject*>(area), static_cast<QObject*>(brushPicker),
                          static_cast<QObject*>(layerList), static_cast<QObject*>(selectionList),
                          static_cast<QObject*>(tabletInput), static_cast<QObject*>(toolWindow)})
    if (sender) sender->disconnect(this);
  // Canvases are disconnected too, because attachCanvas connects their toolChosen signal to this
  // form.
  for (TDrawWindow* c : canvases()) c->disconnect(this);
}

void TMainForm::createMenus() {
  // Listed in the order of the Menu enum, so menus[m] is the menu for enum value m.
  const TextId names[kMenuCount] = {TextId::MenuFile,  TextId::MenuEdit, TextId::MenuSelection, TextId::MenuFilter,
                                    TextId::MenuEvent, TextId::MenuView, TextId::MenuWindow,    TextId::MenuHelp};
  for (int m = 0; m < kMenuCount; ++m) {
    menus[m] = menuBar()->addMenu(toQt(text(names[m])));
    // Menus whose commands come later stay out of the bar until they have some.
    menus[m]->menuAction()->setVisible(false);
    // Enabled states are refreshed just before a menu opens, not only on the timer.
    connect(menus[m], &QMenu::aboutToShow, this, [this] { updateCommands(); });
  }
}

// The form owns the action and stores it under its name; a second command with the same name
// replaces the map entry while the earlier action stays in its menu. The shortcut works while the
// main window is active. A menu value outside 0..kMenuCount-1, such as kMenuCount, adds the action
// to the window itself so only its shortcut works.
QAction* TMainForm::addCommand(std::string_view name, std::string_view caption, std::string_view hint,
                               const QKeySequence& key, Menu m, std::function<void()> run) {
  auto* action = new QAction(toQt(caption), this);
  action->setObjectName(toQt(name));
  action->setStatusTip(toQt(hint));
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  commands[std::string(name)] = action;
  if (m >= 0 && m < kMenuCount) {
    menus[m]->addAction(action);
    menus[m]->menuAction()->setVisible(true);
  } else {
    addAction(action);  // shortcut without a menu item
  }
  return action;
}

// The map's std::less<> comparator lets a string_view be looked up without building a std::string.
QAction* TMainForm::command(std::string_view name) const {
  const auto it = commands.find(name);
  return it == commands.end() ? nullptr : it->second;
}

void TMainForm::createCommands() {
  addCommand("actFileNew", text(TextId::CmdFileNew), text(TextId::HintFileNew), QKeySequence(Qt::CTRL | Qt::Key_N),
             kMenuFile, [this] { actFileNew(); });
  addCommand("actFileOpen", text(TextId::CmdFileOpen), text(TextId::HintFileOpen),
             QKeySequence(Qt::CTRL | Qt::Key_O), kMenuFile, [this] { actFileOpen(); });
  menus[kMenuFile]->addSeparator();
  addCommand("actFileClose", text(TextId::CmdFileClose), text(TextId::HintFileClose),
             QKeySequence(Qt::CTRL | Qt::Key_F4), kMenuFile, [this] {
               // Windows made by newCanvas have WA_DeleteOnClose, so closing the sub-window also
               // deletes its canvas.
               if (QMdiSubWindow* sub = area->activeSubWindow()) sub->close();
             });
  menus[kMenuFile]->addSeparator();
  // Goes through closeEvent, which keeps the program running when mayQuit refuses.
  addCommand("actCloseApp", text(TextId::CmdCloseApp), text(TextId::HintCloseApp), {}, kMenuFile,
             [this] { close(); });

  addCommand("actViewZoomIn", text(TextId::CmdViewZoomIn), text(TextId::HintViewZoomIn), {}, kMenuView, [this] {
    if (TDrawWindow* c = activeCanvas()) c->zoomIn();
  });
  addCommand("actViewZoomOut", text(TextId::CmdViewZoomOut), text(TextId::HintViewZoomOut), {}, kMenuView, [this] {
    if (TDrawWindow* c = activeCanvas()) c->zoomOut();
  });
  menus[kMenuView]->addSeparator();
  addCommand("actViewZoomCancel", text(TextId::CmdViewZoomCancel), text(TextId::HintViewZoomCancel),
             QKeySequence(Qt::Key_F7), kMenuView, [this] {
               if (TDrawWindow* c = activeCanvas()) c->zoomCancel();
             });

  menus[kMenuView]->addSeparator();
  // Toggles smoothing of the active canvas only, shows the new state in the status bar as the
  // smooth-display text followed by the on or off text, and syncs the check mark.
  QAction* aa = addCommand("actViewAntiAlias", text(TextId::CmdViewAntiAlias), text(TextId::HintViewAntiAlias),
                           QKeySequence(Qt::Key_F9), kMenuView, [this] {
                             TDrawWindow* c = activeCanvas();
                             if (!c) return;
                             c->setAntialias(!c->antialias());
                             const std::string_view state = text(c->antialias() ? TextId::SettingOn : TextId::SettingOff);
                             statusBar()->showMessage(toQt(formatMessage("%s %s", {text(TextId::SmoothDisplay), state})));
                             updateCommands();
                           });
  // Checkable so that updateCommands can mirror the active canvas's anti-alias state.
  aa->setCheckable(true);
  // Each press turns the view 15 degrees; left passes a positive angle, right a negative one.
  addCommand("actViewRotateLeft", text(TextId::CmdViewRotateLeft), text(TextId::HintViewRotateLeft),
             QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), kMenuView, [this] {
               if (TDrawWindow* c = activeCanvas()) c->rotateViewBy(15.0f);
               updateCommands();
             });
  addCommand("actViewRotateRight", text(TextId::CmdViewRotateRight), text(TextId::HintViewRotateRight),
             QKeySequence(Qt::CTRL | Qt::Key_BracketRight), kMenuView, [this] {
               if (TDrawWindow* c = activeCanvas()) c->rotateViewBy(-15.0f);
               updateCommands();
             });
  addCommand("actViewRotateCancel", text(TextId::CmdViewRotateCancel), text(TextId::HintViewRotateCancel),
             QKeySequence(Qt::CTRL | Qt::Key_Backslash), kMenuView, [this] {
               if (TDrawWindow* c = activeCanvas()) c->setViewRotation(0.0f);
               updateCommands();
             });

  // Run after the View commands and before the Window commands, so anything these append to the
  // View or Window menu lands between those groups.
  createEditCommands();
  createSelectionCommands();
  createEventCommands();
  createFileCommands();
  createFilterCommands();

  addCommand("actWindowCascade", text(TextId::CmdWindowCascade), text(TextId::HintWindowCascade), {}, kMenuWindow,
             [this] { area->cascadeSubWindows(); });
  addCommand("actWindowTileVertical", text(TextId::CmdWindowTileVertical), text(TextId::HintWindowTileVertical), {},
             kMenuWindow, [this] { tileCanvases(true); });
  addCommand("actWindowTileHorizontal", text(TextId::CmdWindowTileHorizontal),
             text(TextId::HintWindowTileHorizontal), {}, kMenuWindow, [this] { tileCanvases(false); });
  addCommand("actWindowMinimizeAll", text(TextId::CmdWindowMinimizeAll), text(TextId::HintWindowMinimizeAll), {},
             kMenuWindow, [this] {
               for (QMdiSubWindow* sub : area->subWindowList()) sub->showMinimized();
             });
  // Sets the first states; no canvas exists yet, so the canvas commands start disabled.
  updateCommands();
}

// One checkable Window-menu command per dock panel; each lambda captures the panel pointer, so the
// panels must already exist.
void TMainForm::createPanelCommands() {
  struct {
    const char* name;
    TextId caption, hint;
    QDockWidget* panel;
  } panels[] = {{"actShowToolWindow", TextId::CmdShowToolWindow, TextId::HintShowToolWindow, toolWindow},
                {"actShowPenWindow", TextId::CmdShowPenWindow, TextId::HintShowPenWindow, brushPicker},
                {"actShowLayerWindow", TextId::CmdShowLayerWindow, TextId::HintShowLayerWindow, layerList},
                {"actShowSelectWindow", TextId::CmdShowSelectWindow, TextId::HintShowSelectWindow, selectionList}};
  menus[kMenuWindow]->addSeparator();
  for (const auto& p : panels) {
    QDockWidget* panel = p.panel;
    QAction* a = addCommand(p.name, text(p.caption), text(p.hint), {}, kMenuWindow, [this, panel] {
      // A hidden panel is shown and raised above its tabbed siblings; a visible one, even one
      // behind a tab, is hidden.
      if (panel->isHidden()) {
        panel->show();
        panel->raise();
      } else {
        panel->hide();
      }
      updateCommands();
    });
    a->setCheckable(true);
    a->setChecked(!panel->isHidden());
    // Keeps the check marks right when a panel is closed by its own title-bar button or tabbed
    // with another.
    connect(panel, &QDockWidget::visibilityChanged, this, [this] { updateCommands(); });
  }
}

// Commands are looked up by name, so one not created yet is skipped; after the shared rules each
// menu group updates its own commands.
void TMainForm::updateCommands() {
  const TDrawWindow* c = activeCanvas();
  for (const char* name : {"actFileClose", "actViewZoomIn", "actViewZoomOut"})
    if (QAction* a = command(name)) a->setEnabled(c != nullptr);
  // Zoom cancel is offered only while the paper is away from zoom level 0.
  if (QAction* a = command("actViewZoomCancel")) a->setEnabled(c && c->paper().zoomLevel != 0);
  for (const char* name : {"actViewAntiAlias", "actViewRotateLeft", "actViewRotateRight"})
    if (QAction* a = command(name)) a->setEnabled(c != nullptr);
  if (QAction* a = command("actViewAntiAlias")) a->setChecked(c && c->antialias());
  if (QAction* a = command("actViewRotateCancel")) a->setEnabled(c && c->paper().rotated());
  // Panels count as shown unless they were closed: one tabbed behind another is still open.
  if (QAction* a = command("actShowPenWindow")) a->setChecked(brushPicker && !brushPicker->isHidden());
  if (QAction* a = command("actShowToolWindow")) a->setChecked(toolWindow && !toolWindow->isHidden());
  if (QAction* a = command("actViewZoomFit")) a->setEnabled(c != nullptr);
  if (QAction* a = command("actViewWheelReverse")) a->setChecked(appProfile().reverseWheelZoom);
  if (QAction* a = command("actShowLayerWindow")) a->setChecked(layerList && !layerList->isHidden());
  // The window commands depend on any sub-window existing, not on one being active.
  const bool any = !area->subWindowList().isEmpty();
  for (const char* name : {"actWindowCascade", "actWindowTileVertical", "actWindowTileHorizontal", "actWindowMinimizeAll"})
    if (QAction* a = command(name)) a->setEnabled(any);
  updateEditCommands();
  updateExchangeCommands();
  updateEventCommands();
  updateFileCommands();
  updateFilterCommands();
}

// Minimized windows are left out. Each other window gets an integer share of the viewport: width
// 1000 split 3 ways gives edges 0, 333, 666 and 1000, so the widths are 333, 333 and 334 and the
// last one reaches the edge exactly.
void TMainForm::tileCanvases(bool sideBySide) {
  QList<QMdiSubWindow*> subs;
  for (QMdiSubWindow* sub : area->subWindowList())
    if (!sub->isMinimized()) subs.push_back(sub);
  if (subs.isEmpty()) return;
  const QSize all = area->viewport()->size();
  const int n = int(subs.size());
  for (int i = 0; i < n; ++i) {
    // Leaves any maximized or minimized state so the geometry set next applies to a normal window.
    subs[i]->showNormal();
    if (sideBySide) {
      const int x0 = all.width() * i / n, x1 = all.width() * (i + 1) / n;
      subs[i]->setGeometry(x0, 0, x1 - x0, all.height());
    } else {
      const int y0 = all.height() * i / n, y1 = all.height() * (i + 1) / n;
      subs[i]->setGeometry(0, y0, all.width(), y1 - y0);
    }
  }
}

// nullptr when no window is active or the active one holds some other widget.
TDrawWindow* TMainForm::activeCanvas() const {
  QMdiSubWindow* sub = area->activeSubWindow();
  return sub ? qobject_cast<TDrawWindow*>(sub->widget()) : nullptr;
}

// In the area's creation order; sub-windows holding other widgets are skipped.
std::vector<TDrawWindow*> TMainForm::canvases() const {
  std::vector<TDrawWindow*> out;
  for (QMdiSubWindow* sub : area->subWindowList())
    if (auto* c = qobject_cast<TDrawWindow*>(sub->widget())) out.push_back(c);
  return out;
}

// Canvases tick first, so the commands and memory line refreshed after them see their latest
// state, and ticked is emitted last.
void TMainForm::timerTick() {
  for (TDrawWindow* c : canvases()) c->timerTick();
  // A colour set elsewhere (the pen window, a replay's pen) shows in the tools window.
  colours.Sync();
  updateCommands();
  updateMemoryLine();
  emit ticked();
}

// ---- canvas windows ----

TDrawWindow* TMainForm::newCanvas(int32_t width, int32_t height, int32_t resolution, const std::string& name) {
  // The canvas gets the shared stroke, tablet, modes and colours before its paper exists; when the
  // paper cannot be made it is deleted before joining the area, and the caller gets nullptr after
  // the out-of-memory warning.
  auto* canvas = new TDrawWindow;
  canvas->setStroke(&stroke);
  canvas->setTablet(tabletInput);
  attachCanvas(canvas);
  if (!canvas->newPaper(name, resolution, height, width)) {
    delete canvas;
    ui().Warning(text(TextId::OutOfMemory));
    return nullptr;
  }
  QMdiSubWindow* sub = area->addSubWindow(canvas);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // Remembers whether canvases were last maximized; minimizing leaves the setting alone, so the
  // next canvas opens maximized or normal as before.
  connect(sub, &QMdiSubWindow::windowStateChanged, this, [](Qt::WindowStates, Qt::WindowStates now) {
    if (!(now & Qt::WindowMinimized)) appProfile().childWinMax = (now & Qt::WindowMaximized) != 0;
  });
  // Placement runs before maximizing, so the normal geometry is already set for when the window is
  // restored.
  placeCanvasWindow(sub, canvas);
  if (appProfile().childWinMax) sub->showMaximized();
  canvas->setFocus();
  area->setActiveSubWindow(sub);
  updateCommands();
  return canvas;
}

// Needs positionLabel and extentLabel from createToolCommands; toolChosen routes a canvas's own
// tool change through selectTool, so the opacity swap and the other canvases follow.
void TMainForm::attachCanvas(TDrawWindow* canvas) {
  canvas->setModes(&modes);
  canvas->setColours(&colours);
  connect(canvas, &TDrawWindow::positionShown, positionLabel, &QLabel::setText);
  connect(canvas, &TDrawWindow::extentShown, extentLabel, &QLabel::setText);
  connect(canvas, &TDrawWindow::penChanged, brushPicker, &TBrushPicker::refresh);
  connect(canvas, &TDrawWindow::toolChosen, this, &TMainForm::selectTool);
}

void TMainForm::selectTool(int tool) {
  // An out-of-range tool is ignored.
  if (tool < 0 || tool >= kToolCount) return;
  CAppProfile& profile = appProfile();
  const int before = modes.tool();
  // Each tool keeps its own strength: the pen's goes back to the tool it
  // leaves, and comes from the one it takes.
  if (before != tool && !(activeCanvas() && activeCanvas()->strokeInProgress())) {
    // Nothing is swapped when the same tool is chosen again or while the active canvas has a
    // stroke running.
    if (before >= 0 && profile.hasToolOpacity(before)) profile.setOpacity(before, stroke.opacity);
    if (profile.hasToolOpacity(tool)) stroke.SetOpacity(float(profile.getOpacity(tool)));
  }
  // The tool in use chosen again goes on to its next sub-mode.
  const bool again = before == tool;
  // A different tool starts at the mode manager's preferred sub-mode for it.
  const int sub = again ? nextSubMode(tool, modes) : preferredSubMode(tool, modes);
  // A shape left half-clicked in another canvas does not outlive its mode.
  for (TDrawWindow* c : canvases())
    if (c != activeCanvas() && c->canvasInput().ShapeInProgress()) c->canvasInput().Leave();
  // With an active canvas the shared modes change through that canvas; with none they change
  // directly.
  if (TDrawWindow* c = activeCanvas()) {
    c->selectTool(tool, sub);
  } else {
    modes.selectTool(tool, sub);
  }
  // The modes are shared, so every canvas's cursor is refreshed, not only the active one's.
  for (TDrawWindow* c : canvases()) c->refreshCursor();
  brushPicker->refresh();
  toolWindow->refresh();
}

// Creates the status labels that attachCanvas connects to, then adds the zoom-fit and
// wheel-reverse commands to the View menu.
void TMainForm::createToolCommands() {
  positionLabel = new QLabel(this);
  extentLabel = new QLabel(this);
  for (QLabel* l : {positionLabel, extentLabel}) l->setContentsMargins(8, 0, 8, 0);
  statusBar()->addPermanentWidget(positionLabel);
  statusBar()->addPermanentWidget(extentLabel);
  menus[kMenuView]->addSeparator();
  addCommand("actViewZoomFit", text(TextId::CmdViewZoomFit), text(TextId::HintViewZoomFit),
             QKeySequence(Qt::CTRL | Qt::Key_0), kMenuView, [this] {
               if (TDrawWindow* c = activeCanvas()) c->zoomFit();
               updateCommands();
             });
  addCommand("actViewWheelReverse", text(TextId::CmdViewWheelReverse), text(TextId::HintViewWheelReverse), {},
             kMenuView, [this] {
               // A profile setting for the whole program, not per canvas; updateCommands keeps the
               // check mark in step with it.
               appProfile().reverseWheelZoom = !appProfile().reverseWheelZoom;
               updateCommands();
             })
      ->setCheckable(true);
}

void TMainForm::placeCanvasWindow(QMdiSubWindow* sub, TDrawWindow* canvas) {
  // New windows cascade 24 pixels per step: a lone window starts at 0, and the step runs 0 to 6
  // and then wraps, so the eighth window in a row goes back to 0.
  int k = area->subWindowList().size() <= 1 ? 0 : cascadeIndex;
  if (k > 6) k = 0;
  cascadeIndex = k + 1;
  sub->move(24 * k, 24 * k);
  // Shown before measuring, so the frame and viewport sizes are real.
  sub->show();
  // The zoomed picture plus 80 pixels, with the scroll bars and the frame,
  // inside the client area.
  const QSize chrome = sub->size() - canvas->viewport()->size();
  const QSize client = area->viewport()->size();
  const QSize want = canvas->preferredClientSize() + chrome;
  const int w = std::min(want.width(), client.width()), h = std::min(want.height(), client.height());
  sub->resize(w, h);
  // Clamped so the window fits inside the area and never goes below 0: in a 600-wide area a
  // 500-wide window at step 5 gets x = min(120, 100) = 100.
  sub->move(std::max(0, std::min(24 * k, client.width() - w)), std::max(0, std::min(24 * k, client.height() - h)));
}

// The native kind goes to the paper loader and every other kind to the exchange loader, which
// returns -1 for types it does not open.
int TMainForm::openPicture(const std::string& path) {
  if (fileKindOf(path) == FileKind::Vci) return openPaperFile(path);
  return openExchangeFile(path);
}

// Event files and the oldest paper format take their own paths. For pictures, -1 means the type is
// not opened and a positive value is an error code; success also needs a new sub-window, so a 0
// that adds none counts as not opened.
bool TMainForm::openFile(const std::string& path) {
  if (eventFileKindOf(path) != EventFileKind::None) return openEventFile(path);
  if (isWpbPath(path)) return openOldestPaper(path);
  const size_t before = area->subWindowList().size();
  const int e = openPicture(path);
  if (e < 0) {
    ui().Warning(formatMessage(text(TextId::CannotOpenFile), {path}));
  } else if (e > 0) {
    ui().Warning(withFailureReason(formatMessage(text(TextId::OpenFailed), {path, e}), e));
  }
  const bool opened = e == 0 && size_t(area->subWindowList().size()) > before;
  if (opened) ui().Trace("opened " + path);
  return opened;
}

// A cancelled dialog makes nothing; the new paper gets a name generated from "Untitled".
void TMainForm::actFileNew() {
  TNewWindow dialog(appProfile(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  const NewCanvasSize s = dialog.size();
  newCanvas(s.width, s.height, s.resolution, generatedPaperName("Untitled"));
}

void TMainForm::actFileOpen() {
  CAppProfile& profile = appProfile();
  // dialogStartFolder chooses among the last load folder, the program folder, the Pictures folder
  // and the home folder.
  const std::string folder =
      dialogStartFolder(profile.loadPath, profile.machine.programFolder,
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString(),
                        QDir::homePath().toStdString());
  const QStringList files = QFileDialog::getOpenFileNames(
      this, {}, toQt(folder), toQt(text(TextId::OpenImageFilter)));
  for (const QString& f : files) {
    const std::string path = f.toStdString();
    // Only a successful open moves the remembered folder, keeping the text before the last '/':
    // "/pics/a.png" gives "/pics".
    if (openFile(path)) profile.loadPath = path.substr(0, path.rfind('/'));
  }
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Anything carrying URLs is accepted here; non-local ones are skipped on drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    // Event files dropped on the window replay, as when opened from the menu.
    openFile(url.toLocalFile().toStdString());
  }
  // The drop is accepted however many files opened; openFile has already warned about each
  // failure.
  event->acceptProposedAction();
}

// ---- placement ----

void TMainForm::applyPlacement(const CAppProfile& profile) {
  // Without a primary screen a 1024×768 area is assumed, giving a first size of 819×614. Negative
  // stored values are skipped, so position and size apply separately.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Also the size to return to from the maximised state.
  resize(avail.width() * 4 / 5, avail.height() * 4 / 5);
  if (profile.mainWinX >= 0 && profile.mainWinY >= 0) move(profile.mainWinX, profile.mainWinY);
  if (profile.mainWinW >= 0 && profile.mainWinH >= 0) resize(profile.mainWinW, profile.mainWinH);
  if (profile.mainWinMax) setWindowState(windowState() | Qt::WindowMaximized);
}

// Also saves the colours and the current tool's pen opacity. While maximized or minimized the last
// normal position and size are kept, not the current geometry.
void TMainForm::storePlacement(CAppProfile& profile) const {
  colours.Save(profile);
  if (profile.hasToolOpacity(modes.tool())) profile.setOpacity(modes.tool(), stroke.opacity);
  profile.mainWinMax = isMaximized();
  if (isMaximized() || isMinimized()) return;
  profile.mainWinX = pos().x();
  profile.mainWinY = pos().y();
  profile.mainWinW = width();
  profile.mainWinH = height();
}

void TMainForm::bringToFront() {
  // Clears only the minimized flag, so a window that was maximized comes back maximized.
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

// ---- start and end ----

bool TMainForm::event(QEvent* e) {
  // Both events may queue firstActivation; the flag it sets lets only the first call do any work.
  if (e->type() == QEvent::WindowActivate && !firstActivationDone) {
    // After the activation has been handled, as the platform's own order has it.
    QTimer::singleShot(0, this, &TMainForm::firstActivation);
  } else if (e->type() == QEvent::Show && !firstActivationDone) {
    // Without a window manager the window may never be activated.
    QTimer::singleShot(0, this, &TMainForm::firstActivation);
  }
  return QMainWindow::event(e);
}

void TMainForm::firstActivation() {
  // Guards against the second queued call.
  if (firstActivationDone) return;
  firstActivationDone = true;
  setWindowTitle(toQt(mainWindowCaption()));
  if (startup.unattended) {
    startViewer();
  } else {
    // File arguments are made absolute before opening.
    for (const std::string& f : startup.files) openFile(absoluteFilePath(f));
  }
  activateWindow();
}

// Only the first file argument is used. Each failure prints an error and reports kFileFailed, with
// an empty source when no file was given.
void TMainForm::startViewer() {
  if (startup.files.empty()) {
    printError(text(TextId::ViewerNeedsFile));
    reportAndClose(kFileFailed, {});
    return;
  }
  viewerSource = absoluteFilePath(startup.files.front());
  // A pipe in the file's place would stall the viewer for ever.
  if (std::string reason; !readableEventFile(viewerSource, reason)) {
    printError(formatMessage(text(TextId::RenderCannotOpen), {viewerSource, reason}));
    reportAndClose(kFileFailed, viewerSource);
    return;
  }
  const ViewerReplay& replay = viewerReplay();
  if (!replay) {
    printError(formatMessage(text(TextId::RenderCannotReplay), {viewerSource}));
    reportAndClose(kFileFailed, viewerSource);
    return;
  }
  // A replay that starts returns true and later calls playbackEnded.
  if (!replay(*this, viewerSource)) reportAndClose(kFileFailed, viewerSource);
}

void TMainForm::playbackEnded() {
  // Acts only in viewer mode, once, and not after a report has been made.
  if (!startup.viewerMode || report.reported() || viewerWaiting) return;
  viewerWaiting = true;
  // Seconds as the caller gave them; a delay the timer cannot hold is cut to the longest it can.
  const int64_t ms = std::clamp<int64_t>(int64_t(startup.viewerDelay) * 1000, 0, INT_MAX);
  QTimer::singleShot(int(ms), this, [this] { reportAndClose(kViewerDone, viewerSource); });
}

// The status is kept for exitCode; the close is queued, so it runs after the current handler
// returns, even when called from firstActivation itself.
void TMainForm::reportAndClose(int code, const std::string& source) {
  exitStatus = report.report(code, source);
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // mayQuit asks each canvas in turn; one refusal keeps everything running.
  if (!mayQuit()) {
    event->ignore();
    return;
  }
  // The tool windows' unsaved sets will be asked about here.
  event->accept();
  // The timer stops before the loop quits, so no tick runs on a closing form.
  timer->stop();
  QCoreApplication::quit();
}

}  // namespace vl
