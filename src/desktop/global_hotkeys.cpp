/*
 * Keeps a table of key combinations and a table of named callbacks, and hands a copy of the first
 * to a back-end that grabs the keys. A built-in hotkey's action carries only a callback name; the
 * press looks it up and runs it at once or queues it through the GUI dispatcher. Stopping clears
 * both tables, so callbacks and extra combinations have to be registered again before the next
 * start. One lock guards a manager's state, another the shared manager and the factory for the
 * next one.
 */
#include "desktop/global_hotkeys.h"

#include "common/log.h"
#include "platform/global_hotkeys.h"

namespace vorlent::desktop {

// A press whose callback name is not registered does nothing. Entries marked false run on the
// hook's thread, so a callback among them that touches windows must get to the GUI thread by
// itself.
const std::array<BuiltinHotkey, 13> kBuiltinHotkeys{{
    {"ctrl+alt+shift+right", "audio_seek_forward", false},
    {"ctrl+alt+shift+left", "audio_seek_backward", false},
    {"ctrl+alt+shift+up", "audio_volume_up", false},
    {"ctrl+alt+shift+down", "audio_volume_down", false},
    {"ctrl+alt+shift+page_up", "previous_video", false},
    {"ctrl+alt+shift+page_down", "next_video", false},
    {"ctrl+alt+shift+home", "audio_toggle_playback", false},
    {"ctrl+alt+shift+p", "toggle_window_visibility", false},
    {"ctrl+alt+shift+i", "open_sync_dialog", true},
    {"ctrl+alt+shift+]", "audio_increase_rate", false},
    {"ctrl+alt+shift+=", "audio_increase_rate", false},
    {"ctrl+alt+shift+[", "audio_decrease_rate", false},
    {"ctrl+alt+shift+\\", "audio_reset_rate", false},
}};

const std::array<MenuPlaybackHotkey, 6> kMenuPlaybackHotkeys{{
    {"ctrl+alt+shift+page_up", &MenuPlaybackTarget::on_play_previous_item_menu},
    {"ctrl+alt+shift+page_down", &MenuPlaybackTarget::on_play_next_item_menu},
    {"ctrl+alt+shift+home", &MenuPlaybackTarget::on_play_pause_menu},
    {"ctrl+alt+shift+down", &MenuPlaybackTarget::on_volume_decrease_menu},
    {"ctrl+alt+shift+up", &MenuPlaybackTarget::on_volume_increase_menu},
    {"ctrl+alt+shift+end", &MenuPlaybackTarget::on_stop_playback_menu},
}};

namespace {

class X11Backend : public HotkeyBackend {
 public:
  explicit X11Backend(std::unique_ptr<platform::GlobalHotkeys> hooks) : hooks_(std::move(hooks)) {}
  bool register_hotkey(const std::string& combination, HotkeyAction action) override {
    return hooks_->register_hotkey(combination, std::move(action));
  }
  void stop() override { hooks_->stop(); }

 private:
  std::unique_ptr<platform::GlobalHotkeys> hooks_;
};

HotkeyBackendFactory x11_factory() {
  // Probed once, when the manager is built: with no display the factory stays empty and
  // is_available() is false for that manager's whole life.
  if (!platform::GlobalHotkeys::display_available()) return nullptr;
  return []() -> std::unique_ptr<HotkeyBackend> {
    auto hooks = platform::GlobalHotkeys::open();
    // Opening can still fail at start time although a display was found earlier; start() then
    // returns false.
    if (!hooks) return nullptr;
    return std::make_unique<X11Backend>(std::move(hooks));
  };
}

std::mutex g_module_lock;
std::shared_ptr<GlobalHotkeyManager> g_manager;
HotkeyBackendFactory g_factory;  // guarded by g_module_lock

}  // namespace

GlobalHotkeyManager::GlobalHotkeyManager(HotkeyBackendFactory factory)
    : factory_(factory ? std::move(factory) : x11_factory()) {}

GlobalHotkeyManager::~GlobalHotkeyManager() {
  try {
    stop();
  } catch (...) {
  }
}

bool GlobalHotkeyManager::register_hotkey(const std::string& combination, HotkeyAction action) {
  if (!is_available()) return false;
  std::lock_guard lock(lock_);
  // Changes the table alone: the back-end is given its combinations in start(), so register before
  // starting. A combination already present gets the new action.
  hotkeys_[combination] = std::move(action);
  return true;
}

void GlobalHotkeyManager::register_callback(const std::string& name, HotkeyAction callback) {
  std::lock_guard lock(lock_);
  // Works while the hotkeys run as well, since the name is looked up at each press; an earlier
  // callback of that name is replaced.
  callbacks_[name] = std::move(callback);
}

void GlobalHotkeyManager::set_gui_dispatcher(Dispatcher dispatcher) {
  std::lock_guard lock(lock_);
  dispatcher_ = std::move(dispatcher);
}

void GlobalHotkeyManager::post(std::function<void()> work) const {
  Dispatcher dispatcher;
  {
    std::lock_guard lock(lock_);
    // Called on a copy outside the lock, because the mutex is not recursive and a dispatcher that
    // runs the work at once may come back into the manager. Without a dispatcher the work is
    // discarded.
    dispatcher = dispatcher_;
  }
  if (dispatcher)
    dispatcher(std::move(work));
  else
    log_debug("global hotkey: no GUI thread to queue on");
}

HotkeyAction GlobalHotkeyManager::callback(const std::string& name) const {
  std::lock_guard lock(lock_);
  auto it = callbacks_.find(name);
  return it == callbacks_.end() ? HotkeyAction() : it->second;
}

void GlobalHotkeyManager::run_callback(const std::string& name, bool on_gui_thread) const {
  // Copied under the lock and called outside it: a callback may register
  // others (the audio player does at every start).
  HotkeyAction cb = callback(name);
  if (!cb) return;
  if (!on_gui_thread) {
    cb();
    return;
  }
  // Holds its own copy of the callback, so a press queued before stop() cleared the table still
  // runs. The catch keeps its exceptions out of the GUI thread's queue.
  post([cb, name] {
    try {
      cb();
    } catch (const std::exception& e) {
      log_warning("hotkey " + name + ": " + e.what());
    }
  });
}

bool GlobalHotkeyManager::start_hotkeys() {
  if (!is_available()) return false;
  {
    std::lock_guard lock(lock_);
    // Checked before merging, so that a running manager's table is left as it is.
    if (active_) return false;
    for (const auto& entry : kBuiltinHotkeys) {
      const std::string name = entry.callback;
      const bool gui = entry.on_gui_thread;
      // Assignment replaces what was registered under the same combination: a menu action on
      // ctrl+alt+shift+up gives way to audio_volume_up, while one on ctrl+alt+shift+end stays. The
      // action holds a bare `this` and must not outlive the manager.
      hotkeys_[entry.combination] = [this, name, gui] { run_callback(name, gui); };
    }
  }
  // Outside the block above, since start() takes the same lock.
  return start();
}

bool GlobalHotkeyManager::start() {
  if (!is_available()) return false;
  std::map<std::string, HotkeyAction> table;
  {
    std::lock_guard lock(lock_);
    if (active_) return false;
    // A copy, so that opening the back-end and grabbing keys happen without the lock and an early
    // press can already look up its callback.
    table = hotkeys_;
  }
  try {
    std::unique_ptr<HotkeyBackend> backend = factory_();
    // Nothing has changed yet, so a later start can try again with the same table.
    if (!backend) return false;
    std::vector<std::string> refused;
    // A refused combination does not fail the start; it is logged and listed by refused(), and the
    // others still work.
    for (auto& [combination, action] : table)
      if (!backend->register_hotkey(combination, action)) refused.push_back(combination);
    for (const auto& c : refused) log_warning("global hotkey taken by another program: " + c);
    std::lock_guard lock(lock_);
    backend_ = std::move(backend);
    refused_ = std::move(refused);
    active_ = true;
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("global hotkeys did not start: ") + e.what());
    return false;
  }
}

void GlobalHotkeyManager::stop() {
  std::unique_ptr<HotkeyBackend> backend;
  {
    std::lock_guard lock(lock_);
    // A second call ends here. So does one before any start, which leaves the tables filled.
    if (!active_) return;
    active_ = false;
    hotkeys_.clear();
    callbacks_.clear();
    // Taken out under the lock, so only one caller stops it, and stopped after the lock is
    // released: an action on the hook's thread may need the lock, and a back-end waiting for that
    // action would otherwise hang. The dispatcher is kept for the next start.
    backend = std::move(backend_);
  }
  try {
    if (backend) backend->stop();
  } catch (const std::exception& e) {
    log_debug(std::string("global hotkeys stop: ") + e.what());
  }
}

bool GlobalHotkeyManager::active() const {
  std::lock_guard lock(lock_);
  return active_;
}

std::vector<std::string> GlobalHotkeyManager::combinations() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> out;
  for (const auto& [c, a] : hotkeys_) out.push_back(c);
  return out;
}

std::vector<std::string> GlobalHotkeyManager::refused() const {
  std::lock_guard lock(lock_);
  return refused_;
}

bool GlobalHotkeyManager::register_menu_playback_hotkeys(std::shared_ptr<MenuPlaybackTarget> window) {
  if (!is_available() || !window) return false;
  // The table must not keep the window's target alive; once it is gone, a press does nothing.
  std::weak_ptr<MenuPlaybackTarget> weak = window;
  bool any = false;
  for (const auto& entry : kMenuPlaybackHotkeys) {
    auto handler = entry.handler;
    const std::string combination = entry.combination;
    // The player mode is the window's, read on the GUI thread only.
    any |= register_hotkey(combination, [this, weak, handler, combination] {
      post([weak, handler, combination] {
        auto target = weak.lock();
        if (!target || !target->is_audio_mode()) return;
        try {
          ((*target).*handler)();
        } catch (const std::exception& e) {
          log_warning("hotkey " + combination + ": " + e.what());
        }
      });
    });
  }
  return any;
}

std::shared_ptr<GlobalHotkeyManager> get_global_hotkey_manager() {
  std::lock_guard lock(g_module_lock);
  // The factory is copied into the manager here, so changing it later affects only the next
  // manager.
  if (!g_manager) g_manager = std::make_shared<GlobalHotkeyManager>(g_factory);
  return g_manager;
}

void cleanup_global_hotkeys() {
  std::shared_ptr<GlobalHotkeyManager> manager;
  {
    std::lock_guard lock(g_module_lock);
    // Taken out of the global first, so the next get_global_hotkey_manager builds a fresh manager;
    // those who still hold the old one hold a stopped one.
    manager = std::move(g_manager);
    g_manager.reset();
  }
  // Stopped outside the module lock: the two locks are never held together.
  if (manager) manager->stop();
}

void set_global_hotkey_backend_factory(HotkeyBackendFactory factory) {
  std::lock_guard lock(g_module_lock);
  g_factory = std::move(factory);
}

}  // namespace vorlent::desktop
