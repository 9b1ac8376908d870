// A canvas window replaying an event stream: a step at a time while the
// event loop is idle (or, point by point when slow, at most every 20 ms, 8 ms
// for the oldest streams),
// many steps between frames when uncapped; pause, stop, seek and a stroke
// at a time; recording goes on after the replayed steps.
#include <QApplication>
#include <QTimer>

#include "events/event_manager.h"
#include "events/oldest_player.h"
#include "platform/app_profile.h"
#include "platform/clock.h"
#include "platform/strings.h"
#include "platform/ui_services.h"
#include "shell/draw_window.h"
#include "shell/qt_ui.h"
#include "undo/undo_manager.h"

namespace vl {
namespace {

// Time an uncapped turn may take before the window shows what it did.
constexpr uint32_t kUncappedTurnMs = 25;
// Unless forced, the replay caption is rewritten at most once per this interval, so a fast replay
// does not retitle the window on every step.
constexpr uint32_t kCaptionEveryMs = 1000;

}  // namespace

// The paper's event hook as a CEventMngr, or null when the hook is of another type; endReplay
// checks for that null.
CEventMngr* TDrawWindow::events() const { return dynamic_cast<CEventMngr*>(&paperObj->eventHook()); }

// Paused counts only while a replay is active and has a control.
bool TDrawWindow::replayPaused() const { return replay.active && replay.control && replay.control->isPaused(); }

// With no control (before any replay, or just after renewPaper), the step counts and the progress
// read 0.
int32_t TDrawWindow::replayedSteps() const { return replay.control ? replay.control->PlayedSteps() : 0; }
int32_t TDrawWindow::replaySteps() const { return replay.control ? replay.control->TotalSteps() : 0; }
float TDrawWindow::replayProgress() const { return replay.control ? replay.control->progress() : 0.0f; }
bool TDrawWindow::replayCanPause() const { return replay.control && replay.control->canPause(); }

void TDrawWindow::renewPaper() {
  // The player goes before the paper it plays into.
  replay.control.reset();
  replay.oldest = nullptr;
  // The input core knows the old paper: it goes with it.
  input.reset();
  // The flow image is built on the paper, so it goes before the paper is replaced and is built
  // again from the new one.
  flowObj.reset();
  paperObj = std::make_unique<TPaper>(this);
  flowObj = std::make_unique<TFlowImage>(*paperObj);
  paperObj->observer = this;
  // The profile's undo depth is passed for both depth arguments of the undo manager.
  const int32_t depth = appProfile().undoMax;
  paperObj->setUndoHook(std::make_unique<CUndoMngrEx>(*paperObj, CUndoMngrEx::kSpare, depth, depth));
  // Keeps only the 24 RGB bits of the palette's Dark colour and drops its alpha byte.
  paperObj->viewBackgroundColor = palette().color(QPalette::Dark).rgb() & 0x00FFFFFFu;
  paperObj->zoomAntialias = false;
  shadeStale = true;
  // Last, because the input core is made for the paper that exists now.
  makeInput();
}

// The paper is renewed first, so on any failure the window is already left with a fresh, empty
// paper. The player's result is passed back unchanged, and only a 0 creates the control and starts
// the turns.
int TDrawWindow::startReplay(const EventStreamFile& file, bool refuseProtected) {
  renewPaper();
  auto player = std::make_unique<CEventMngr>(*paperObj);
  CEventMngr* e = player.get();
  e->setRecordStroke(stroke);
  // If loading fails, the player is destroyed on return and never becomes the paper's event hook.
  if (!e->loadStream(file.stream, file.steps, uint8_t(file.version), file.flags)) return 1;
  paperObj->setEventHook(std::move(player));
  paperObj->name = file.name;
  const int r = e->openForPlayback(*flowObj, refuseProtected);
  if (r != 0) return r;
  replay.control = std::make_unique<CurrentReplayControl>(*e, file.steps);
  // The copy lets seekReplay start the same stream over from its first step.
  replay.source = file;
  beginReplayTurns();
  return 0;
}

int TDrawWindow::startOldestReplay(const TEventPacket& stream, const std::string& name, std::string& reason) {
  // A copy first: the stream may be this window's own source.
  TEventPacket source = stream;
  renewPaper();
  auto player = std::make_unique<OldestPlayer>(*paperObj, *flowObj);
  // On failure the reason is taken from the player before it is destroyed on return.
  if (player->Open(source, name) != 0) {
    reason = player->Reason();
    return 1;
  }
  // The raw pointer is taken before the move; the control owns the player, and this pointer marks
  // the oldest path for endReplay and seekReplay.
  replay.oldest = player.get();
  replay.control = std::move(player);
  // Only the name survives here, because seekReplay passes it back to startOldestReplay along with
  // oldestSource.
  replay.source = EventStreamFile{};
  replay.source.name = name;
  replay.oldestSource = std::move(source);
  beginReplayTurns();
  return 0;
}

void TDrawWindow::beginReplayTurns() {
  ReplayControl& c = *replay.control;
  replay.active = true;
  replay.stopRequested = false;
  replay.startedAt = replay.captionAt = replay.lastStepAt = appClock().Milliseconds();
  // Every replay starts slow or not according to the profile.
  c.setSlow(appProfile().eventWait);
  // The timer is created once and reused by later replays.
  if (!replay.timer) {
    replay.timer = new QTimer(this);
    connect(replay.timer, &QTimer::timeout, this, &TDrawWindow::replayTurn);
  }
  // An interval of 0 makes Qt fire the timer whenever the event loop has nothing else to do,
  // giving one turn each time.
  replay.timer->setInterval(c.isSlow() ? int(c.SlowStepMs()) : 0);
  replay.timer->start();
  centrePending = true;
  updateScrollBars();
  centreOn(paperObj->width / 2, paperObj->height / 2);
  updateReplayCaption(true);
  emit layersChanged();
  emit masksChanged();
  emit replayChanged();
}

void TDrawWindow::timerTick() {
  if (paperObj->initialised) paperObj->presentChanges();
  if (!replay.active) updateModifiedMark();
  // The main timer drives slow replays too: a step when its time has come.
  if (replay.active && replay.control && replay.control->isSlow() && !replay.timer->isActive()) replayTurn();
}

void TDrawWindow::replayTurn() {
  ReplayControl* e = replay.control.get();
  if (!replay.active || !e) return;
  // Checked first, so the turn that stopReplay runs ends the replay at once.
  if (replay.stopRequested) {
    endReplay(true);
    return;
  }
  const uint32_t now = appClock().Milliseconds();
  // Unsigned subtraction stays right across a wrap of the millisecond clock. For example, with a
  // step time of 20 and lastStepAt 1000, a turn at 1015 returns and a turn at 1020 plays.
  if (e->isSlow() && now - replay.lastStepAt < e->SlowStepMs()) return;
  replay.lastStepAt = now;
  int r = 0;
  // One step per turn, unless uncapped and not slow; then steps go on while each returns 0 and
  // less than 25 ms have passed since the turn began.
  do {
    r = e->playStep();
  } while (r == 0 && replay.uncapped && !e->isSlow() && appClock().Milliseconds() - now < kUncappedTurnMs);
  if (r == 1) {
    updateReplayCaption(false);
    return;
  }
  // Bit 8 asks for the layer panel to refresh and bit 16 for the mask panel.
  const uint8_t bits = e->RefreshBits();
  if (bits & 8) emit layersChanged();
  if (bits & 16) emit masksChanged();
  updateReplayCaption(false);
  emit replayChanged();
  // A result of 2 ends the replay as finished and 3 ends it as stopped.
  if (r == 2 || r == 3) endReplay(r == 3);
}

void TDrawWindow::setReplayPaused(bool paused) {
  // Ignored when the control cannot pause.
  if (ReplayControl* e = replay.control.get(); replay.active && e && e->canPause()) {
    e->setPaused(paused);
    updateReplayCaption(true);
    emit replayChanged();
  }
}

void TDrawWindow::setReplaySlow(bool slow) {
  if (ReplayControl* e = replay.control.get(); replay.active && e) {
    e->setSlow(slow);
    replay.timer->setInterval(slow ? int(e->SlowStepMs()) : 0);
  }
}

// The flag is set and the control unpaused, and then a turn runs right away; it sees the flag and
// calls endReplay(true).
void TDrawWindow::stopReplay(bool ask) {
  if (!replay.active) return;
  if (ask && !ui().Question(text(TextId::AskStopReplay), Buttons::YesNo)) return;
  replay.stopRequested = true;
  if (ReplayControl* e = replay.control.get()) e->setPaused(false);
  replayTurn();
}

void TDrawWindow::endReplay(bool stopped) {
  // Cleared and the timer stopped first, so no further turn runs.
  replay.active = false;
  if (replay.timer) replay.timer->stop();
  if (!replay.control) return;
  if (stopped) replay.control->finishStroke();
  // The elapsed time since beginReplayTurns goes into the end caption.
  const uint32_t ms = appClock().Milliseconds() - replay.startedAt;
  const std::string word(text(stopped ? TextId::ReplayStopped : TextId::ReplayFinished));
  if (replay.oldest) {
    // The oldest streams are never recorded further; the paper returns to
    // the current generation.
    const std::string why = replay.oldest->Reason();
    replay.oldest->Finish();
    endCaption = formatMessage(text(TextId::ReplayEndCaptionNoRecording), {paperObj->captionText(), word, int64_t(ms)});
    setWindowTitle(toQt(endCaption));
    viewport()->update();
    emit layersChanged();
    emit masksChanged();
    emit replayChanged();
    if (!why.empty()) ui().Warning(why);
    return;
  }
  CEventMngr* e = events();
  if (!e) return;
  // A protected stream is not recorded further.
  bool resumed = false;
  // Recording resumes only for streams that are not protected, and a failure to resume is
  // reported.
  if (!e->IsProtected()) {
    resumed = e->resumeRecording(stopped);
    if (!resumed) ui().Warning(text(TextId::EventRecordingStopped));
  }
  if (resumed) {
    e->setRecordStroke(stroke);
    // For example, an undoMax of 20 gives a depth of 54; the floor is 8.
    e->setHistoryDepth(std::max(8, appProfile().undoMax + 34));
  } else {
    // The player's data is cleared when recording does not go on.
    e->clear();
  }
  paperObj->playingBack = false;
  endCaption = formatMessage(text(resumed ? TextId::ReplayEndCaption : TextId::ReplayEndCaptionNoRecording),
                             {paperObj->captionText(), word, int64_t(ms)});
  updateCaption();
  viewport()->update();
  emit layersChanged();
  emit masksChanged();
  emit replayChanged();
}

void TDrawWindow::updateReplayCaption(bool force) {
  const ReplayControl* e = replay.control.get();
  if (!e) return;
  const uint32_t now = appClock().Milliseconds();
  if (!force && now - replay.captionAt < kCaptionEveryMs) return;
  replay.captionAt = now;
  // Rounds the progress to the nearest whole number, for example 42.6 becomes 43.
  const int64_t percent = int64_t(e->progress() + 0.5f), ms = int64_t(now - replay.startedAt);
  const std::string caption =
      e->isPaused() ? formatMessage(text(TextId::ReplayPausedCaption), {paperObj->captionText(), percent, ms})
                    : formatMessage(text(TextId::ReplayCaption),
                                    {paperObj->captionText(), text(TextId::ReplayWord), percent, ms});
  setWindowTitle(toQt(caption));
}

bool TDrawWindow::seekReplay(int32_t step) {
  if (!replay.active) return false;
  ReplayControl* e = replay.control.get();
  if (!e) return false;
  const bool paused = e->isPaused(), slow = e->isSlow(), uncapped = replay.uncapped;
  // A seek back restarts the stream, which renews the paper and resets the control's settings; the
  // paused, slow and uncapped states saved above are applied again afterwards.
  if (step < e->PlayedSteps()) {
    // Back: from the start again.
    const EventStreamFile source = replay.source;
    std::string reason;
    const int r = replay.oldest ? startOldestReplay(replay.oldestSource, source.name, reason) : startReplay(source, false);
    if (r != 0) return false;
    // The old control was destroyed by the restart, so the pointer is taken again.
    e = replay.control.get();
    replay.uncapped = uncapped;
  }
  e->setPaused(false);
  e->setSlow(false);
  // No painting happens during the loop; the result is shown once, by the update below.
  setUpdatesEnabled(false);
  int r = 0;
  // Stops at the target step or at the first non-zero result; a target at or below the steps
  // already played plays nothing.
  while (e->PlayedSteps() < step && (r = e->playStep()) == 0) {
  }
  setUpdatesEnabled(true);
  e->setSlow(slow);
  e->setPaused(paused);
  viewport()->update();
  emit layersChanged();
  emit masksChanged();
  updateReplayCaption(true);
  emit replayChanged();
  if (r == 2 || r == 3) endReplay(r == 3);
  return true;
}

bool TDrawWindow::stepStroke() {
  ReplayControl* e = replay.control.get();
  if (!replay.active || !e) return false;
  const bool paused = e->isPaused();
  e->setPaused(false);
  int r = 0;
  for (;;) {
    r = e->playStep();
    // Stops after the step that ended a stroke, or at the first non-zero result; the pause state
    // is put back afterwards.
    if (r != 0 || e->EndedStroke()) break;
  }
  e->setPaused(paused);
  viewport()->update();
  emit layersChanged();
  updateReplayCaption(true);
  emit replayChanged();
  if (r == 2 || r == 3) endReplay(r == 3);
  return true;
}

}  // namespace vl
