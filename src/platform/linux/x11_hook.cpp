#include "platform/linux/x11_hook.h"

#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_keys.h"

namespace sorrelvox::platform::x11 {
namespace {

constexpr std::int32_t MOUSE4_CODE = 4099;
constexpr std::int32_t MOUSE5_CODE = 4100;
constexpr std::uint16_t VK_ESCAPE = 27;
// X buttons 8 and 9 are the side buttons, Mouse 4 and Mouse 5.
constexpr unsigned BUTTON_MOUSE4 = 8;
constexpr unsigned BUTTON_MOUSE5 = 9;

std::int64_t monotonic_ms() noexcept {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int32_t code_of_button(unsigned button) noexcept {
  if (button == BUTTON_MOUSE4) return MOUSE4_CODE;
  if (button == BUTTON_MOUSE5) return MOUSE5_CODE;
  return 0;
}

unsigned button_of_code(std::int32_t code) noexcept {
  if (code == MOUSE4_CODE) return BUTTON_MOUSE4;
  if (code == MOUSE5_CODE) return BUTTON_MOUSE5;
  return 0;
}

bool is_key(int type) noexcept {
  return type == KeyPress || type == KeyRelease;
}
bool is_button(int type) noexcept {
  return type == ButtonPress || type == ButtonRelease;
}
bool is_press(int type) noexcept {
  return type == KeyPress || type == ButtonPress;
}

bool same_edge(const auto& a, const auto& b) noexcept {
  return a.type == b.type && a.detail == b.detail && a.time == b.time;
}

int modifier_bit_of_keysym(KeySym sym) noexcept {
  switch (sym) {
    case XK_Control_L:
    case XK_Control_R:
      return HOOK_MOD_CTRL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return HOOK_MOD_ALT;
    case XK_Shift_L:
    case XK_Shift_R:
      return HOOK_MOD_SHIFT;
    case XK_Super_L:
    case XK_Super_R:
      return HOOK_MOD_WIN;
    default:
      return 0;
  }
}

}  // namespace

std::uint32_t x11_tick_now() noexcept {
  return static_cast<std::uint32_t>(monotonic_ms());
}

template <std::size_t N>
bool X11InputHook::Ring<N>::push(const Raw& raw) noexcept {
  if (count == N) {
    // Full: the oldest goes, as a low-level hook's queue would drop it.
    head = (head + 1) % N;
    --count;
  }
  items[(head + count) % N] = raw;
  ++count;
  return true;
}

template <std::size_t N>
void X11InputHook::Ring<N>::erase(std::size_t i) noexcept {
  for (std::size_t j = i; j + 1 < count; ++j)
    at(j) = at(j + 1);
  --count;
}

X11InputHook::X11InputHook(std::string display_name, OwnInputLedger& ledger)
    : display_name_(std::move(display_name)), ledger_(ledger) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

X11InputHook::~X11InputHook() {
  close_record();
  control_.reset();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::uint32_t X11InputHook::tick_now() const noexcept {
  return x11_tick_now();
}

bool X11InputHook::alive() const noexcept {
  return control_ && control_->alive() && (!data_ || data_->alive());
}

std::optional<std::string> X11InputHook::install(HookSink& sink, HookSignals& signals) {
  sink_ = &sink;
  signals_ = &signals;
  if (wake_fd_ < 0) return "eventfd failed";
  try {
    control_ = std::make_unique<Connection>(display_name_);
  } catch (const std::exception&) {
    return "cannot open the X display";
  }
  int major = 0;
  int minor = 0;
  record_supported_ = XRecordQueryVersion(control_->display(), &major, &minor) != 0;
  load_keymap();
  seed_held_keys();
  if (auto failed = open_record()) return failed;
  regrab(true);
  if (!alive()) return "display lost";
  signals.installs.fetch_add(1, std::memory_order_release);
  return std::nullopt;
}

void X11InputHook::load_keymap() {
  Display* dpy = control_->display();
  vk_of_keycode_.fill(0);
  mod_of_keycode_.fill(0);
  for (auto& codes : keycodes_of_vk_)
    codes.clear();
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(dpy, &min_code, &max_code);
  for (int code = min_code; code <= max_code && code < 256; ++code) {
    const KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(code), 0, 0);
    if (sym == NoSymbol) continue;
    const std::uint16_t vk = vk_for_keysym(sym);
    vk_of_keycode_[code] = vk;
    mod_of_keycode_[code] = static_cast<std::uint8_t>(modifier_bit_of_keysym(sym));
    if (vk != 0) keycodes_of_vk_[vk].push_back(static_cast<unsigned char>(code));
  }
  // The generic modifier codes stand for both sides.
  const auto merge = [this](std::uint16_t generic, std::uint16_t left, std::uint16_t right) {
    auto& all = keycodes_of_vk_[generic];
    all = keycodes_of_vk_[left];
    all.insert(all.end(), keycodes_of_vk_[right].begin(), keycodes_of_vk_[right].end());
  };
  merge(16, 160, 161);
  merge(17, 162, 163);
  merge(18, 164, 165);

  // Which X modifier bit Alt, the Windows key and NumLock sit on.
  alt_mask_ = win_mask_ = numlock_mask_ = 0;
  if (XModifierKeymap* map = XGetModifierMapping(dpy)) {
    for (int bit = 3; bit < 8; ++bit) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[bit * map->max_keypermod + i];
        if (code == 0) continue;
        const KeySym sym = XkbKeycodeToKeysym(dpy, code, 0, 0);
        const unsigned mask = 1u << bit;
        if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L) alt_mask_ |= mask;
        if (sym == XK_Super_L || sym == XK_Super_R) win_mask_ |= mask;
        if (sym == XK_Num_Lock) numlock_mask_ |= mask;
      }
    }
    XFreeModifiermap(map);
  }
  if (alt_mask_ == 0) alt_mask_ = Mod1Mask;
  if (win_mask_ == 0) win_mask_ = Mod4Mask;
}

unsigned X11InputHook::x_modifiers(int mods) const noexcept {
  unsigned mask = 0;
  if (mods & HOOK_MOD_CTRL) mask |= ControlMask;
  if (mods & HOOK_MOD_ALT) mask |= alt_mask_;
  if (mods & HOOK_MOD_SHIFT) mask |= ShiftMask;
  if (mods & HOOK_MOD_WIN) mask |= win_mask_;
  return mask;
}

std::optional<std::string> X11InputHook::open_record() {
  if (!record_supported_) return std::nullopt;
  Display* dpy = control_->display();
  XRecordRange* range = XRecordAllocRange();
  if (range == nullptr) return "XRecordAllocRange failed";
  range->device_events.first = KeyPress;
  range->device_events.last = MotionNotify;
  XRecordClientSpec clients = XRecordAllClients;
  context_ = XRecordCreateContext(dpy, 0, &clients, 1, &range, 1);
  XFree(range);
  if (context_ == 0) return "XRecordCreateContext failed";
  XSync(dpy, False);
  try {
    data_ = std::make_unique<Connection>(display_name_);
  } catch (const std::exception&) {
    XRecordFreeContext(dpy, context_);
    context_ = 0;
    return "cannot open the X display";
  }
  if (!XRecordEnableContextAsync(data_->display(), context_, &X11InputHook::on_record,
                                 reinterpret_cast<XPointer>(this))) {
    data_.reset();
    XRecordFreeContext(dpy, context_);
    context_ = 0;
    return "XRecordEnableContextAsync failed";
  }
  return std::nullopt;
}

void X11InputHook::close_record() {
  if (context_ != 0 && control_ && control_->alive()) {
    XRecordDisableContext(control_->display(), context_);
    XRecordFreeContext(control_->display(), context_);
    XSync(control_->display(), False);
  }
  context_ = 0;
  data_.reset();
  recorded_.clear();
}

void X11InputHook::on_record(XPointer self, XRecordInterceptData* data) {
  auto* hook = reinterpret_cast<X11InputHook*>(self);
  if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
    const auto* event = reinterpret_cast<const xEvent*>(data->data);
    Raw raw;
    raw.type = event->u.u.type & 0x7F;
    raw.detail = event->u.u.detail;
    raw.time = static_cast<std::uint32_t>(event->u.keyButtonPointer.time);
    raw.arrived_ms = monotonic_ms();
    if (hook->signals_ != nullptr) {
      hook->signals_->last_event_tick.store(static_cast<std::uint32_t>(raw.arrived_ms),
                                            std::memory_order_relaxed);
    }
    if (raw.type == MotionNotify) {
      if (hook->ledger_.claim(LEDGER_ECHO_MOTION, true, raw.arrived_ms) ||
          hook->ledger_.claim(LEDGER_ECHO_MOTION, false, raw.arrived_ms)) {
        hook->signals_->echo_seen.store(true, std::memory_order_release);
      }
    } else if (!hook->silenced_) {
      hook->recorded_.push(raw);
    }
  }
  XRecordFreeData(data);
}

void X11InputHook::ungrab_all() {
  for (const Grab& grab : grabs_)
    ungrab(grab);
  grabs_.clear();
  refused_.clear();
}

void X11InputHook::regrab(bool force) {
  if (!control_ || !control_->alive()) return;
  HookPlan plan = sink_->plan();
  if (silenced_ || (!force && plan_ && *plan_ == plan)) {
    // Nothing to change; in force as soon as the keyboard is.
    plan_pending_ = true;
    if (silenced_) {
      plan_in_force();
    } else {
      try_keyboard_grab();
    }
    return;
  }
  Display* dpy = control_->display();
  const Window root = control_->root();

  std::vector<unsigned> locks{0, LockMask};
  if (numlock_mask_ != 0) {
    locks.push_back(numlock_mask_);
    locks.push_back(numlock_mask_ | LockMask);
  }
  // The grabs each combination needs, all lock variants included.
  const auto grabs_for = [&](const HookPlan::Combo& combo) {
    std::vector<Grab> out;
    const unsigned button = button_of_code(combo.code);
    std::vector<unsigned> variants;
    if (combo.any_mods) {
      variants.push_back(AnyModifier);
    } else {
      for (unsigned lock : locks)
        variants.push_back(x_modifiers(combo.mods) | lock);
    }
    for (unsigned modifiers : variants) {
      if (button != 0) {
        out.push_back({true, button, modifiers});
      } else if (combo.code > 0 && combo.code < 256) {
        for (unsigned char keycode : keycodes_of_vk_[static_cast<std::size_t>(combo.code)])
          out.push_back({false, keycode, modifiers});
      }
    }
    return out;
  };
  std::vector<HookPlan::Combo> wanted;
  for (const HookPlan::Combo& combo : plan.combos) {
    // A mouse binding without modifiers already holds every variant.
    const bool covered =
        !combo.any_mods &&
        std::any_of(plan.combos.begin(), plan.combos.end(), [&](const HookPlan::Combo& other) {
          return other.any_mods && other.code == combo.code;
        });
    if (!covered) wanted.push_back(combo);
  }
  if (plan.esc) wanted.push_back({VK_ESCAPE, 0, true});
  if (plan.capture) {
    wanted.push_back({MOUSE4_CODE, 0, true});
    wanted.push_back({MOUSE5_CODE, 0, true});
  }

  // Only what changed is touched: ungrabbing everything first would open a
  // gap through which a bound press could slip to the window.
  std::vector<Grab> next;
  std::vector<HookPlan::Combo> refused;
  const auto held = [](const std::vector<Grab>& list, const Grab& grab) {
    return std::any_of(list.begin(), list.end(), [&](const Grab& g) { return g == grab; });
  };
  for (const HookPlan::Combo& combo : wanted) {
    const std::vector<Grab> grabs = grabs_for(combo);
    std::vector<Grab> fresh;
    for (const Grab& grab : grabs) {
      if (!held(grabs_, grab) && !held(next, grab)) fresh.push_back(grab);
    }
    bool failed = false;
    if (!fresh.empty()) {
      ErrorTrap trap(dpy);
      for (const Grab& grab : fresh) {
        if (grab.button) {
          XGrabButton(dpy, grab.detail, grab.modifiers, root, False,
                      ButtonPressMask | ButtonReleaseMask, GrabModeSync, GrabModeAsync, None, None);
        } else {
          XGrabKey(dpy, static_cast<int>(grab.detail), grab.modifiers, root, False, GrabModeAsync,
                   GrabModeSync);
        }
      }
      failed = trap.failed();
    }
    if (failed) {
      // Another client holds it: none of its variants stay, so the next
      // plan tries again.
      for (const Grab& grab : fresh)
        ungrab(grab);
      refused.push_back(combo);
      continue;
    }
    for (const Grab& grab : grabs) {
      if (!held(next, grab)) next.push_back(grab);
    }
  }
  for (const Grab& grab : grabs_) {
    if (!held(next, grab)) ungrab(grab);
  }
  grabs_ = std::move(next);
  for (const HookPlan::Combo& combo : refused) {
    if (std::find(refused_.begin(), refused_.end(), combo) == refused_.end()) {
      sink_->grab_refused(combo);
    }
  }
  refused_ = std::move(refused);

  keyboard_grab_wanted_ = plan.capture;
  plan_ = std::move(plan);
  // In force once the keyboard is where the plan wants it.
  plan_pending_ = true;
  try_keyboard_grab();
  XSync(dpy, False);
}

void X11InputHook::ungrab(const Grab& grab) {
  if (grab.button) {
    XUngrabButton(control_->display(), grab.detail, grab.modifiers, control_->root());
  } else {
    XUngrabKey(control_->display(), static_cast<int>(grab.detail), grab.modifiers,
               control_->root());
  }
}

// Capture takes the whole keyboard, and gives it back, only while no key
// is held: a key whose press reached the window must release there too, and
// one swallowed during the capture stays swallowed until it comes up.
void X11InputHook::try_keyboard_grab() {
  if (keyboard_grab_wanted_ == keyboard_grabbed_) {
    plan_in_force();
    return;
  }
  Display* dpy = control_->display();
  char keys[32] = {};
  XQueryKeymap(dpy, keys);
  if (std::any_of(std::begin(keys), std::end(keys), [](char byte) { return byte != 0; })) return;
  if (!keyboard_grab_wanted_) {
    XUngrabKeyboard(dpy, CurrentTime);
    keyboard_grabbed_ = false;
    plan_in_force();
    return;
  }
  keyboard_grabbed_ = XGrabKeyboard(dpy, control_->root(), False, GrabModeAsync, GrabModeAsync,
                                    CurrentTime) == GrabSuccess;
  // The capture grab takes over any grab a held key left behind.
  if (keyboard_grabbed_) {
    keyboard_grab_holder_ = 0;
    plan_in_force();
  }
}

void X11InputHook::plan_in_force() {
  if (!plan_pending_) return;
  plan_pending_ = false;
  signals_->plans_applied.fetch_add(1, std::memory_order_release);
  sink_->plan_applied();
}

bool X11InputHook::key_down(std::int32_t code) {
  if (!control_ || !control_->alive() || code <= 0 || code >= 256) return false;
  char keys[32] = {};
  XQueryKeymap(control_->display(), keys);
  for (unsigned char keycode : keycodes_of_vk_[static_cast<std::size_t>(code)]) {
    if (keys[keycode / 8] & (1 << (keycode % 8))) return true;
  }
  return false;
}

// The record's events are read after the fact: a live read could already
// see the chord let go. So while the record runs, the state is the one its
// own stream of keys gives at the edge being judged; XQueryKeymap seeds it
// and stands in when there is no record.
int X11InputHook::read_modifiers() noexcept {
  if (!control_ || !control_->alive()) return 0;
  if (!data_) seed_held_keys();
  int mods = 0;
  for (int keycode = 8; keycode < 256; ++keycode) {
    if (mod_of_keycode_[keycode] != 0 && held_keys_[keycode]) mods |= mod_of_keycode_[keycode];
  }
  return mods;
}

void X11InputHook::seed_held_keys() noexcept {
  char keys[32] = {};
  XQueryKeymap(control_->display(), keys);
  for (int keycode = 0; keycode < 256; ++keycode)
    held_keys_[keycode] = (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

void X11InputHook::wake() {
  wake_pending_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) [[maybe_unused]]
    auto n = ::write(wake_fd_, &one, sizeof one);
}

void X11InputHook::request_reinstall() {
  reinstall_pending_.store(true, std::memory_order_release);
  wake();
}

void X11InputHook::request_stop() {
  stop_pending_.store(true, std::memory_order_release);
  wake();
}

void X11InputHook::silence_for_test() {
  silence_pending_.store(true, std::memory_order_release);
  wake();
}

std::optional<std::string> X11InputHook::pump() {
  std::optional<std::string> ended;
  while (!stop_pending_.load(std::memory_order_acquire)) {
    if (silence_pending_.exchange(false)) {
      ungrab_all();
      plan_.reset();
      if (keyboard_grabbed_) XUngrabKeyboard(control_->display(), CurrentTime);
      keyboard_grabbed_ = false;
      close_record();
      grabbed_.clear();
      silenced_ = true;
      // Hearing nothing is the plan now in force.
      signals_->plans_applied.fetch_add(1, std::memory_order_release);
    }
    if (reinstall_pending_.exchange(false)) {
      close_record();
      silenced_ = false;
      load_keymap();
      seed_held_keys();
      if (auto failed = open_record()) {
        ended = "reinstall failed, " + *failed;
        break;
      }
      regrab(true);
      signals_->installs.fetch_add(1, std::memory_order_release);
    }
    if (wake_pending_.exchange(false)) regrab(false);
    if (!alive()) {
      ended = "display lost";
      break;
    }
    if (!poll_once()) {
      ended = "display lost";
      break;
    }
  }
  if (control_ && control_->alive()) {
    ungrab_all();
    if (keyboard_grabbed_) XUngrabKeyboard(control_->display(), CurrentTime);
    keyboard_grabbed_ = false;
    // A frozen device must never be left behind.
    XAllowEvents(control_->display(), AsyncBoth, CurrentTime);
  }
  close_record();
  if (control_ && control_->alive()) XSync(control_->display(), False);
  control_.reset();
  return ended;
}

bool X11InputHook::poll_once() {
  pollfd fds[3] = {};
  nfds_t count = 0;
  fds[count++] = {wake_fd_, POLLIN, 0};
  fds[count++] = {ConnectionNumber(control_->display()), POLLIN, 0};
  if (data_) fds[count++] = {ConnectionNumber(data_->display()), POLLIN, 0};
  // Frozen edges waiting for their recorded twin are answered on time.
  const int timeout = (grabbed_.count > 0 || recorded_.count > 0)     ? 5
                      : (keyboard_grab_wanted_ && !keyboard_grabbed_) ? 50
                                                                      : -1;
  // Xlib may already hold events it read while answering a request.
  const bool buffered = XPending(control_->display()) > 0;
  if (!buffered && ::poll(fds, count, timeout) < 0 && errno != EINTR) return false;
  if (fds[0].revents & POLLIN) {
    std::uint64_t value = 0;
    [[maybe_unused]] auto n = ::read(wake_fd_, &value, sizeof value);
  }
  for (nfds_t i = 1; i < count; ++i) {
    if (fds[i].revents & (POLLHUP | POLLERR)) {
      // Let Xlib notice and mark the connection dead.
      XPending(i == 1 ? control_->display() : data_->display());
    }
  }
  if (data_ && data_->alive()) XRecordProcessReplies(data_->display());
  read_control();
  process();
  try_keyboard_grab();
  return alive();
}

void X11InputHook::read_control() {
  Display* dpy = control_->display();
  while (control_->alive() && XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    switch (event.type) {
      case KeyPress:
      case KeyRelease:
        grabbed_.push(Raw{event.type, event.xkey.keycode,
                          static_cast<std::uint32_t>(event.xkey.time), monotonic_ms()});
        break;
      case ButtonPress:
      case ButtonRelease:
        grabbed_.push(Raw{event.type, event.xbutton.button,
                          static_cast<std::uint32_t>(event.xbutton.time), monotonic_ms()});
        break;
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        load_keymap();
        regrab(true);
        break;
      default:
        break;
    }
  }
}

void X11InputHook::process() {
  if (recorded_.count > 0 && control_->alive()) {
    // A grabbed edge the server delivered before it sent its record is here
    // after one round trip.
    XSync(control_->display(), False);
    read_control();
  }
  const std::int64_t now = monotonic_ms();
  while (recorded_.count > 0) {
    const Raw raw = recorded_.at(0);
    if (!is_key(raw.type) && !is_button(raw.type)) {
      recorded_.erase(0);
      continue;
    }
    bool twin = false;
    for (std::size_t g = 0; g < grabbed_.count && !twin; ++g) {
      if (same_edge(grabbed_.at(g), raw)) {
        grabbed_.erase(g);
        twin = true;
      }
    }
    if (!twin && thawed_) {
      // Edges recorded while the device was frozen are delivered only as
      // our answer thaws it; after one more round trip their grabbed twins
      // are here.
      thawed_ = false;
      XSync(control_->display(), False);
      read_control();
      continue;
    }
    if (!twin && handled_before(raw)) {
      recorded_.erase(0);
      continue;
    }
    // The record sees an edge when it happens, even while its device is
    // frozen; a device held by one of our grabs delivers it to us only once
    // thawed. Later edges wait behind it, so the order stays the server's.
    if (!twin && reaches_us(raw) && now - raw.arrived_ms < GRAB_WAIT_MS) break;
    recorded_.erase(0);
    answer(raw, twin);
  }
  for (std::size_t g = 0; g < grabbed_.count;) {
    const Raw raw = grabbed_.at(g);
    bool twin_waiting = false;
    for (std::size_t r = 0; r < recorded_.count && !twin_waiting; ++r)
      twin_waiting = same_edge(recorded_.at(r), raw);
    if (twin_waiting || (data_ && !silenced_ && now - raw.arrived_ms < GRAB_WAIT_MS)) {
      ++g;
      continue;
    }
    grabbed_.erase(g);
    // Judged without its record: the device is frozen at this very edge,
    // so the live key state is the state at the edge.
    seed_held_keys();
    // Its recorded twin may still come; it must not count twice.
    remember_handled(raw);
    answer(raw, true);
  }
}

// Whether one of our grabs holds the edge's device, so that the edge comes
// to us as well.
bool X11InputHook::reaches_us(const Raw& raw) const noexcept {
  if (is_button(raw.type)) return pointer_grab_holder_ != 0;
  return keyboard_grabbed_ || keyboard_grab_holder_ != 0;
}

void X11InputHook::answer(const Raw& raw, bool grabbed) {
  const bool swallow = decide(raw);
  if (is_key(raw.type) && raw.detail < 256) held_keys_[raw.detail] = raw.type == KeyPress;
  if (!grabbed || !control_->alive()) return;
  const bool button = is_button(raw.type);
  unsigned& holder = button ? pointer_grab_holder_ : keyboard_grab_holder_;
  if (!is_press(raw.type)) {
    // The release that ends the grab a swallowed press left behind.
    if (holder == raw.detail) holder = 0;
    return;
  }
  // Only a press that set off a passive grab froze its device; a press that
  // came through a grab already held (or the capture grab) froze nothing,
  // and an answer for it could thaw somebody else's freeze.
  if (holder != 0 || (!button && keyboard_grabbed_)) return;
  int mode = 0;
  if (button) {
    mode = swallow ? AsyncPointer : ReplayPointer;
  } else {
    mode = swallow ? AsyncKeyboard : ReplayKeyboard;
  }
  // Stamped CurrentTime: the server dates a grab by its own clock, which
  // may already be past the event's time stamp, and ignores an answer dated
  // before the grab.
  XAllowEvents(control_->display(), mode, CurrentTime);
  XFlush(control_->display());
  thawed_ = true;
  if (swallow) holder = raw.detail;
}

bool X11InputHook::decide(const Raw& raw) noexcept {
  const bool pressed = is_press(raw.type);
  std::int32_t code = 0;
  if (is_button(raw.type)) {
    code = code_of_button(raw.detail);
    if (ledger_.claim(LEDGER_BUTTON_BASE + raw.detail, pressed, raw.arrived_ms)) return false;
  } else {
    if (raw.detail < 256) code = vk_of_keycode_[raw.detail];
    // The program's own keys (the paste chord) pass untouched.
    if (ledger_.claim(raw.detail, pressed, raw.arrived_ms)) return false;
  }
  if (code == 0 || sink_ == nullptr) return false;
  return sink_->on_edge(HookEdge{code, pressed, raw.time});
}

void X11InputHook::remember_handled(const Raw& raw) noexcept {
  handled_.push(raw);
}

// A replayed edge may come up in the record a second time.
bool X11InputHook::handled_before(const Raw& raw) noexcept {
  for (std::size_t i = 0; i < handled_.count; ++i) {
    if (same_edge(handled_.at(i), raw)) {
      handled_.erase(i);
      return true;
    }
  }
  return false;
}

X11HookInjector::X11HookInjector(std::string display_name, OwnInputLedger& ledger)
    : conn_(std::make_unique<Connection>(display_name)), ledger_(ledger) {}

X11HookInjector::~X11HookInjector() = default;

void X11HookInjector::send_echo() {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) return;
  const std::int64_t now = monotonic_ms();
  ledger_.note_sent(LEDGER_ECHO_MOTION, true, now);
  ledger_.note_sent(LEDGER_ECHO_MOTION, false, now);
  XTestFakeRelativeMotionEvent(conn_->display(), 1, 0, CurrentTime);
  XTestFakeRelativeMotionEvent(conn_->display(), -1, 0, CurrentTime);
  XSync(conn_->display(), False);
}

void X11HookInjector::send_xbutton(int number, bool pressed, bool marked) {
  std::lock_guard lock(mutex_);
  if (!conn_->alive()) return;
  const unsigned button = number == 4 ? BUTTON_MOUSE4 : BUTTON_MOUSE5;
  if (marked) ledger_.note_sent(LEDGER_BUTTON_BASE + button, pressed, monotonic_ms());
  XTestFakeButtonEvent(conn_->display(), button, pressed ? True : False, CurrentTime);
  XSync(conn_->display(), False);
}

X11LastInputClock::X11LastInputClock(std::string display_name)
    : conn_(std::make_unique<Connection>(display_name)) {
  int event_base = 0;
  int error_base = 0;
  supported_ = XScreenSaverQueryExtension(conn_->display(), &event_base, &error_base) != 0;
}

X11LastInputClock::~X11LastInputClock() = default;

std::uint32_t X11LastInputClock::last_input_tick() {
  if (!supported_ || !conn_->alive()) return 0;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return 0;
  const Status ok = XScreenSaverQueryInfo(conn_->display(), conn_->root(), info);
  const unsigned long idle = info->idle;
  XFree(info);
  if (!ok) return 0;
  return x11_tick_now() - static_cast<std::uint32_t>(idle);
}

}  // namespace sorrelvox::platform::x11
