/*
 * Loads and saves the application profile in a settings store split into named sections, keeps
 * loaded values in range, maps tool modes to their opacity fields, and gathers facts about the
 * machine. Each section's key list is a template run with either a Reader, which fills the
 * profile's fields from the store, or a Writer, which stores them, so reading and writing cannot
 * drift apart. load needs the machine facts first: it resets to defaults built from them, then
 * reads every section, clamps values and applies version-dependent rules. save writes the docking
 * state first, when a callback is given, and then each section.
 */
#include "platform/app_profile.h"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/strings.h"

namespace vl {
namespace {

// Section names used by both load and save, so both address the same keys.
constexpr std::string_view kFileIO = "fileIO", kConfig = "config", kColor = "color", kPaper = "paper",
                           kWindow = "window", kFont = "font";

// One list of keys per section serves both reading and writing.
struct Reader {
  // Overloads are chosen by the field's type, so each io(key, field) call in the key lists reads
  // into the matching int, bool, double or string field through the non-const profile reference.
  const SettingsStore& store;
  std::string_view section;
  void operator()(std::string_view key, int32_t& v) const { store.getInt(section, key, v); }
  void operator()(std::string_view key, bool& v) const { store.getBool(section, key, v); }
  void operator()(std::string_view key, double& v) const { store.getDouble(section, key, v); }
  void operator()(std::string_view key, std::string& v) const { store.getString(section, key, v); }
};

// The overloads take values rather than references, so the same key-list calls compile when
// writing.
struct Writer {
  SettingsStore& store;
  std::string_view section;
  void operator()(std::string_view key, int32_t v) const { store.setInt(section, key, v); }
  void operator()(std::string_view key, bool v) const { store.setBool(section, key, v); }
  void operator()(std::string_view key, double v) const { store.setDouble(section, key, v); }
  void operator()(std::string_view key, const std::string& v) const { store.setString(section, key, v); }
};

template <class Io>
void fileIOKeys(CAppProfile& p, const Io& io) {
  io("loadPath", p.loadPath);
  io("savePath", p.savePath);
  io("eventPath", p.eventPath);
  io("palPath", p.palPath);
  io("palFile", p.palFile);
  io("tonePath", p.tonePath);
  io("toneFile", p.toneFile);
  io("gradPath", p.gradPath);
  io("gradFile", p.gradFile);
  io("pictLoadExtIdx", p.pictLoadExtIdx);
  io("eventLoadExtIdx", p.eventLoadExtIdx);
  io("silentFileIO", p.silentFileIO);
  io("jpegUseProgressive", p.jpegUseProgressive);
  io("jpegUseSmooth", p.jpegUseSmooth);
  io("jpegValSmooth", p.jpegValSmooth);
  io("jpegQType", p.jpegQType);
  io("jpegQuality", p.jpegQuality);
  io("jpegQVHigh", p.jpegQVHigh);
  io("jpegQHigh", p.jpegQHigh);
  io("jpegQStd", p.jpegQStd);
  io("jpegQLow", p.jpegQLow);
  io("psdSaveVer", p.psdSaveVer);
  io("psdSaveFlags", p.psdSaveFlags);
  io("pngLevel", p.pngLevel);
}

// "appVerID", "lastCP" and "lastLCID" are handled apart.
template <class Io>
void configKeys(CAppProfile& p, const Io& io) {
  io("gridW", p.gridW);
  io("gridH", p.gridH);
  io("undoMax", p.undoMax);
  io("fillLimit", p.fillLimit);
  io("fillTarget", p.fillTarget);
  io("wandLimit", p.wandLimit);
  io("wandTarget", p.wandTarget);
  io("fillAntiAlias", p.fillAntiAlias);
  io("wandAntiAlias", p.wandAntiAlias);
  io("gradType", p.gradType);
  io("gradMap", p.gradMap);
  io("gradRep", p.gradRep);
  io("gradRepCnt", p.gradRepCnt);
  io("ignoreTablet", p.ignoreTablet);
  io("eventWait", p.eventWait);
  io("tabletType", p.tabletType);
  io("rgbPalBarFixed", p.rgbPalBarFixed);
  io("useRBtnColPicker", p.useRBtnColPicker);
  io("zoomToolAsButton", p.zoomToolAsButton);
  io("useAutoScroll", p.useAutoScroll);
  io("useFilePreview", p.useFilePreview);
  io("useZoomAntialias", p.useZoomAntialias);
  io("mouseMBtnFunc", p.mouseMBtnFunc);
  io("reverseWheelZoom", p.reverseWheelZoom);
  io("opaquePaint", p.opaquePaint);
  io("opaqueAreaFill", p.opaqueAreaFill);
  io("opaqueSeedFill", p.opaqueSeedFill);
  io("opaqueGradate", p.opaqueGradate);
  io("opaqueDraw", p.opaqueDraw);
  io("opaqueLine", p.opaqueLine);
  io("opaqueFont", p.opaqueFont);
  io("language", p.language);
}

template <class Io>
void colorKeys(CAppProfile& p, const Io& io) {
  io("fgCol", p.fgCol);
  io("bgCol", p.bgCol);
}

template <class Io>
void paperKeys(CAppProfile& p, const Io& io) {
  // Keys are the prefix plus the preset index: preset 2 uses "unit2", "dpi2", "w2" and "h2", for
  // each of the kPaperPresets entries.
  for (int i = 0; i < CAppProfile::kPaperPresets; ++i) {
    const std::string n = std::to_string(i);
    io("unit" + n, p.paperUnit[i]);
    io("dpi" + n, p.paperDpi[i]);
    io("w" + n, p.paperW[i]);
    io("h" + n, p.paperH[i]);
  }
}

template <class Io>
void windowKeys(CAppProfile& p, const Io& io) {
  io("dockSiteCount", p.dockSiteCount);
  io("mainWinX", p.mainWinX);
  io("mainWinY", p.mainWinY);
  io("mainWinW", p.mainWinW);
  io("mainWinH", p.mainWinH);
  io("mainWinMax", p.mainWinMax);
  io("childWinMax", p.childWinMax);
  io("ctrlWinVis", p.ctrlWinVis);
  io("palWinVis", p.palWinVis);
  io("layerWinVis", p.layerWinVis);
  io("selectWinVis", p.selectWinVis);
  io("previewWinVis", p.previewWinVis);
  io("toolWinX", p.toolWinX);
  io("toolWinY", p.toolWinY);
  io("ctrlWinX", p.ctrlWinX);
  io("ctrlWinY", p.ctrlWinY);
  io("penWinX", p.penWinX);
  io("penWinY", p.penWinY);
  io("palWinX", p.palWinX);
  io("palWinY", p.palWinY);
  io("gcolWinVis", p.gcolWinVis);
  io("gcolWinX", p.gcolWinX);
  io("gcolWinY", p.gcolWinY);
  io("rgbWinVis", p.rgbWinVis);
  io("rgbWinX", p.rgbWinX);
  io("rgbWinY", p.rgbWinY);
  io("hsvWinVis", p.hsvWinVis);
  io("hsvWinX", p.hsvWinX);
  io("hsvWinY", p.hsvWinY);
  io("layerWinX", p.layerWinX);
  io("layerWinY", p.layerWinY);
  io("layerWinW", p.layerWinW);
  io("layerWinH", p.layerWinH);
  io("selectWinX", p.selectWinX);
  io("selectWinY", p.selectWinY);
  io("selectWinW", p.selectWinW);
  io("selectWinH", p.selectWinH);
  io("previewWinX", p.previewWinX);
  io("previewWinY", p.previewWinY);
  io("previewWinW", p.previewWinW);
  io("previewWinH", p.previewWinH);
  io("gradWinVis", p.gradWinVis);
  io("gradWinX", p.gradWinX);
  io("gradWinY", p.gradWinY);
  io("gradWinPanelVis", p.gradWinPanelVis);
  io("gradWinPanelH", p.gradWinPanelH);
  io("gradWinUnitX", p.gradWinUnitX);
  io("gradWinUnitY", p.gradWinUnitY);
  io("gradWinRepX", p.gradWinRepX);
  io("gradWinRepY", p.gradWinRepY);
  io("toneWinVis", p.toneWinVis);
  io("toneWinX", p.toneWinX);
  io("toneWinY", p.toneWinY);
  io("toneWinPanelVis", p.toneWinPanelVis);
  io("toneWinPanelH", p.toneWinPanelH);
  io("toneWinUnitX", p.toneWinUnitX);
  io("toneWinUnitY", p.toneWinUnitY);
  io("toneWinRepX", p.toneWinRepX);
  io("toneWinRepY", p.toneWinRepY);
  io("fontDlgX", p.fontDlgX);
  io("fontDlgY", p.fontDlgY);
  io("fontDlgW", p.fontDlgW);
  io("fontDlgH", p.fontDlgH);
}

template <class Io>
void fontKeys(CAppProfile& p, const Io& io) {
  io("face", p.fontFace);
  io("point", p.fontPoint);
  io("charset", p.fontCharset);
  io("italic", p.fontItalic);
  io("bold", p.fontBold);
  io("underline", p.fontUnderline);
  io("strikeout", p.fontStrikeout);
  io("spacing", p.fontSpacing);
  io("leading", p.fontLeading);
  io("useFont", p.fontUseFont);
  io("usePreview", p.fontUsePreview);
}

void clampInt(int32_t& v, int32_t lo, int32_t hi) { v = std::clamp(v, lo, hi); }

// A tool opacity becomes the stroke's: 0.01 … 1, and a value that is no
// number takes the default.
double clampOpacity(double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 0.01, 1.0); }

// A stored main window size is at least 200 and at most the screen; −1 means none.
void clampWindowSize(int32_t& v, int32_t screen) {
  // −1 passes untouched. A screen size of 0 means unknown, so only the floor of 200 applies.
  // Otherwise the cap is never below the floor: with screen 150 the cap is max(150, 200) = 200,
  // and a stored 1000 becomes 200.
  if (v == -1) return;
  v = std::max(v, 200);
  if (screen > 0) v = std::min(v, std::max(screen, 200));
}

// Maps a tool mode number to the profile field holding its opacity. Modes 11 and 13 share the
// area-fill value. Any other mode gives nullptr, which getOpacity turns into 1.0 and setOpacity
// ignores.
double CAppProfile::*opacityField(int mode) {
  switch (mode) {
    case 0: return &CAppProfile::opaquePaint;
    case 4: return &CAppProfile::opaqueSeedFill;
    case 10: return &CAppProfile::opaqueDraw;
    case 11:
    case 13: return &CAppProfile::opaqueAreaFill;
    case 12: return &CAppProfile::opaqueLine;
    case 14: return &CAppProfile::opaqueFont;
    case 19: return &CAppProfile::opaqueGradate;
    default: return nullptr;
  }
}

// At least one character is kept, so "/" stays "/", while "/tmp//" becomes "/tmp".
std::string withoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

void CAppProfile::resetDefaults() {
  // Assigning a default-constructed profile would wipe the machine facts, so they are moved out
  // first and restored afterwards. The path defaults and the code page and locale defaults depend
  // on them.
  MachineFacts facts = std::move(machine);
  *this = CAppProfile();
  machine = std::move(facts);
  loadPath = savePath = eventPath = palPath = tonePath = gradPath = machine.programFolder;
  lastCP = machine.codePage;
  lastLCID = machine.lcid;
  // Zoom antialiasing defaults to on only when the timing calibration exceeds 1e9.
  useZoomAntialias = machine.timingCalibration > 1e9;
}

void CAppProfile::load(const SettingsStore& store, const MachineFacts& facts) {
  // The facts are set before resetDefaults, because resetDefaults derives the default paths,
  // lastCP and lastLCID from them.
  machine = facts;
  resetDefaults();
  fileIOKeys(*this, Reader{store, kFileIO});

  // storedVerID is set to 0 before it is read; the version rules at the end of load compare
  // against it.
  storedVerID = 0;
  store.getInt(kConfig, "appVerID", storedVerID);
  const Reader config{store, kConfig};
  // These two keys are outside configKeys, so they are read here; they start from the values
  // resetDefaults took from the machine.
  config("lastCP", lastCP);
  config("lastLCID", lastLCID);
  configKeys(*this, config);

  colorKeys(*this, Reader{store, kColor});
  paperKeys(*this, Reader{store, kPaper});
  windowKeys(*this, Reader{store, kWindow});
  fontKeys(*this, Reader{store, kFont});

  // Clamping runs after every section is read, so out-of-range stored values are corrected before
  // any use.
  clampInt(jpegValSmooth, 0, 100);
  clampInt(jpegQType, 0, 4);
  clampInt(jpegQuality, 0, 100);
  clampInt(jpegQVHigh, 0, 100);
  clampInt(jpegQHigh, 0, 100);
  clampInt(jpegQStd, 0, 100);
  clampInt(jpegQLow, 0, 100);
  clampInt(psdSaveVer, 3, 7);
  clampInt(pngLevel, -1, 9);
  // The undo depth also sizes every paper's event history.
  clampInt(undoMax, 0, 999);
  clampInt(mouseMBtnFunc, 0, 10);
  for (double* o : {&opaquePaint, &opaqueAreaFill, &opaqueSeedFill, &opaqueGradate, &opaqueDraw, &opaqueLine, &opaqueFont})
    *o = clampOpacity(*o);
  clampWindowSize(mainWinW, machine.screenWidth);
  clampWindowSize(mainWinH, machine.screenHeight);
  // A language string that parseLanguage rejects is emptied.
  if (Language l; !parseLanguage(language, l)) language.clear();

  // Older generations: the pen settings copy the previous version's presets,
  // and gradation set files of 10 and before are not read again.
  convertPenPresets = storedVerID < 10;
  if (storedVerID <= 10) gradFile.clear();
  // The profile now carries the current version, so the next save records it.
  appVerID = kProfileVersion;
}

void CAppProfile::save(SettingsStore& store, const std::function<void(SettingsStore&)>& saveDocking) {
  // The docking state is written before the window section.
  if (saveDocking) saveDocking(store);
  windowKeys(*this, Writer{store, kWindow});

  store.setString(kFileIO, "appPath", machine.programFolder);
  fileIOKeys(*this, Writer{store, kFileIO});

  store.setInt(kConfig, "appVerID", appVerID);
  // save stores the machine's current code page and locale, not the lastCP and lastLCID values
  // that were loaded.
  store.setInt(kConfig, "lastCP", machine.codePage);
  store.setInt(kConfig, "lastLCID", machine.lcid);
  configKeys(*this, Writer{store, kConfig});

  colorKeys(*this, Writer{store, kColor});
  paperKeys(*this, Writer{store, kPaper});
  fontKeys(*this, Writer{store, kFont});
}

// A mode without an opacity field reports full opacity, 1.0.
double CAppProfile::getOpacity(int mode) const {
  double CAppProfile::*field = opacityField(mode);
  return field ? this->*field : 1.0;
}

bool CAppProfile::hasToolOpacity(int mode) const { return opacityField(mode) != nullptr; }

void CAppProfile::setOpacity(int mode, double value) {
  // Values are clamped the same way as loaded ones: NaN becomes 1.0, and other values are held to
  // 0.01 … 1.
  if (double CAppProfile::*field = opacityField(mode)) this->*field = clampOpacity(value);
}

// Drops any encoding or modifier after '.' or '@', then splits the language from the region at
// '_'. For example, "zh_TW.UTF-8" gives lang "zh" and region "TW", so the result is 0x0404.
// "en_GB" gives 0x0809, and any unlisted language gives 0x0409.
int32_t localeId(std::string_view name) {
  const size_t end = name.find_first_of(".@");
  name = name.substr(0, end);
  const size_t bar = name.find('_');
  const std::string_view lang = name.substr(0, bar);
  const std::string_view region = bar == std::string_view::npos ? std::string_view() : name.substr(bar + 1);
  if (lang == "ko") return 0x0412;
  if (lang == "ja") return 0x0411;
  if (lang == "zh") return region == "TW" ? 0x0404 : 0x0804;
  if (lang == "de") return 0x0407;
  if (lang == "fr") return 0x040C;
  if (lang == "en" && region == "GB") return 0x0809;
  return 0x0409;
}

MachineFacts gatherMachineFacts(std::string_view executablePath, double timingCalibration, int32_t monitorCount,
                                int32_t screenWidth, int32_t screenHeight) {
  MachineFacts f;
  // The first non-empty variable among LC_ALL, LC_CTYPE and LANG sets lcid. If none is set, lcid
  // keeps the MachineFacts default.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* v = std::getenv(var); v && *v) {
      f.lcid = localeId(v);
      break;
    }

  utsname u;
  // The kernel release's leading "major.minor" becomes major × 100 + minor; for example, "5.15.0"
  // gives 515. A release without a '.' after the major number, or with a minor of 100 or more,
  // leaves osVersion at its default.
  if (::uname(&u) == 0) {
    std::string_view r = u.release;
    int major = 0, minor = 0;
    auto p = std::from_chars(r.data(), r.data() + r.size(), major);
    if (p.ec == std::errc() && p.ptr < r.data() + r.size() && *p.ptr == '.') {
      std::from_chars(p.ptr + 1, r.data() + r.size(), minor);
      if (major >= 0 && major < 100000 && minor >= 0 && minor < 100) f.osVersion = major * 100 + minor;
    }
  }

  f.timingCalibration = timingCalibration;
  // There is always at least one monitor. Negative screen sizes become 0, which clampWindowSize
  // treats as unknown.
  f.monitorCount = std::max(monitorCount, 1);
  f.screenWidth = std::max(screenWidth, 0);
  f.screenHeight = std::max(screenHeight, 0);

  // With no path given, the link /proc/self/exe is read. On failure read_symlink returns an empty
  // path, so the program file is empty and the folder is ".".
  std::string exe(executablePath);
  if (exe.empty()) {
    std::error_code ec;
    exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  // "/usr/bin/app" gives file "app" and folder "/usr/bin". "/app" gives folder "/", because a
  // slash at index 0 keeps one character.
  const size_t slash = exe.rfind('/');
  f.programFile = exe.substr(slash == std::string::npos ? 0 : slash + 1);
  f.programFolder = slash == std::string::npos ? std::string(".") : exe.substr(0, slash == 0 ? 1 : slash);

  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used when it is set and non-empty, otherwise "/tmp", with trailing slashes trimmed.
  f.tempFolder = withoutTrailingSlash(tmp && *tmp ? tmp : "/tmp");
  return f;
}

CAppProfile& appProfile() {
  // A single instance is constructed on the first call. Its machine facts stay default until load
  // is given them.
  static CAppProfile profile;
  return profile;
}

}  // namespace vl
