/*
 * Owns and reads the X clipboard from a dedicated thread. The public methods wrap their work in a
 * job that call queues under mutex_; run takes the jobs between rounds of X events and hands each
 * result back through a future. State lives on that thread alone, so it needs no lock of its own:
 * it serves other clients' requests from its offers, sends large texts in increments and counts
 * owner changes. While a job waits for another client, wait_for keeps dispatching, so requests to
 * this program are still answered.
 */
#include "platform/linux/x11_selection_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop_log.h"
#include "platform/linux/x11_connection.h"

namespace sorrelvox::platform::x11 {
namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// How long an increment transfer may stall before it is dropped.
constexpr std::chrono::milliseconds TRANSFER_STALL{5000};
// How often the server thread looks at its transfers when nothing happens.
constexpr int IDLE_POLL_MS = 250;
// The x-kde-passwordManagerHint value that keeps contents out of history.
constexpr char SECRET_HINT[] = "secret";

// Milliseconds for poll, capped at 60000. A deadline in the past gives 0, not a negative number,
// which poll would take as wait forever; less than one whole millisecond also rounds down to 0.
int remaining_ms(TimePoint deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// One outgoing transfer in increments (the INCR protocol).
struct Transfer {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  // Shared with the offer, so the transfer can run to its end after the selection has changed
  // hands.
  std::shared_ptr<const std::string> data;
  std::size_t offset = 0;
  bool finished = false;  // the final empty piece is written
  TimePoint deadline;
};

// What we serve for one selection while we own it.
struct Offer {
  bool owned = false;
  // Start of ownership in server time; serve refuses requests dated before it, and TIMESTAMP
  // reports it.
  Time since = CurrentTime;
  std::shared_ptr<const std::string> text;  // none: an empty clipboard
  bool exclude = false;
};

}  // namespace

// The X side of the server: one unmapped window acts as selection owner, as requestor for reads
// and as the source of timestamps.
class SelectionServer::State {
 public:
  explicit State(const std::string& display_name) : conn_(display_name) {
    Display* dpy = conn_.display();
    window_ = XCreateSimpleWindow(dpy, conn_.root(), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy, window_, PropertyChangeMask);
    XStoreName(dpy, window_, "sorrelvox clipboard");
    clipboard_ = conn_.atom("CLIPBOARD");
    primary_ = XA_PRIMARY;
    targets_ = conn_.atom("TARGETS");
    timestamp_ = conn_.atom("TIMESTAMP");
    multiple_ = conn_.atom("MULTIPLE");
    atom_pair_ = conn_.atom("ATOM_PAIR");
    incr_ = conn_.atom("INCR");
    utf8_ = conn_.atom("UTF8_STRING");
    text_plain_utf8_ = conn_.atom("text/plain;charset=utf-8");
    password_hint_ = conn_.atom("x-kde-passwordManagerHint");
    transfer_property_ = conn_.atom("SORRELVOX_SELECTION");
    time_property_ = conn_.atom("SORRELVOX_TIMESTAMP");
    int error_base = 0;
    if (XFixesQueryExtension(dpy, &xfixes_event_base_, &error_base)) {
      has_xfixes_ = true;
      // The owner window being destroyed or its client closing leaves the clipboard without an
      // owner too, so all three kinds of change are counted.
      XFixesSelectSelectionInput(dpy, window_, clipboard_,
                                 XFixesSetSelectionOwnerNotifyMask |
                                     XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    }
    // XExtendedMaxRequestSize is 0 when the server lacks big requests. A limit of 65535 units
    // gives 65535 * 4 - 1024 = 261116 bytes, which INCREMENT_BYTES may lower further.
    const long max_request =
        XExtendedMaxRequestSize(dpy) > 0 ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
    // A request carries 4-byte units; leave room for the request's header.
    chunk_bytes_ =
        std::min<std::size_t>(INCREMENT_BYTES, static_cast<std::size_t>(max_request) * 4 - 1024);
    XSync(dpy, False);
  }

  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    if (conn_.alive()) {
      XDestroyWindow(conn_.display(), window_);
      XSync(conn_.display(), False);
    }
  }

  bool alive() const { return conn_.alive(); }
  int fd() const { return ConnectionNumber(conn_.display()); }

  // XPending flushes pending output and counts events that Xlib has already read, so the queue is
  // empty when this returns with a live connection.
  void drain() {
    Display* dpy = conn_.display();
    while (conn_.alive() && XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      dispatch(event);
    }
  }

  void expire_transfers() {
    const auto now = SteadyClock::now();
    std::erase_if(transfers_, [&](const Transfer& t) {
      if (t.deadline > now) return false;
      forget_requestor(t.requestor);
      return true;
    });
  }

  std::optional<TimePoint> next_deadline() const {
    std::optional<TimePoint> soonest;
    for (const auto& t : transfers_) {
      if (!soonest || t.deadline < *soonest) soonest = t.deadline;
    }
    return soonest;
  }

  std::optional<std::uint32_t> sequence() {
    if (!has_xfixes_ || !conn_.alive()) return std::nullopt;
    // Every change the server made before this round trip is now in the
    // queue; counting them makes the answer current.
    XSync(conn_.display(), False);
    drain();
    if (!conn_.alive()) return std::nullopt;
    return counter_;
  }

  // No owner, or an owner that refuses UTF8_STRING, is NO_TEXT; a timeout, a lost connection or
  // data not in 8-bit format is FAILED.
  ReadResult read_text() {
    Display* dpy = conn_.display();
    if (!conn_.alive()) return {ReadStatus::FAILED, {}};
    const Window owner = XGetSelectionOwner(dpy, clipboard_);
    if (owner == None) return {ReadStatus::NO_TEXT, {}};
    if (owner == window_) {
      if (clipboard_offer_.owned && clipboard_offer_.text) {
        return {ReadStatus::TEXT, *clipboard_offer_.text};
      }
      return {ReadStatus::NO_TEXT, {}};
    }
    const auto answer = ask_owner(utf8_);
    if (!answer) return {ReadStatus::FAILED, {}};
    if (answer->xselection.property == None) return {ReadStatus::NO_TEXT, {}};
    auto first = conn_.property(window_, transfer_property_, AnyPropertyType, true);
    if (!first) return {ReadStatus::FAILED, {}};
    if (first->type != incr_) {
      if (first->format != 8) return {ReadStatus::FAILED, {}};
      return {ReadStatus::TEXT, std::string(first->bytes.begin(), first->bytes.end())};
    }
    return read_increments();
  }

  // An owner that does not answer or offers no hint counts as not secret, as does a value other
  // than exactly the hint.
  bool read_password_hint() {
    Display* dpy = conn_.display();
    if (!conn_.alive()) return false;
    const Window owner = XGetSelectionOwner(dpy, clipboard_);
    if (owner == None) return false;
    if (owner == window_) return clipboard_offer_.owned && clipboard_offer_.exclude;
    const auto answer = ask_owner(password_hint_);
    if (!answer || answer->xselection.property == None) return false;
    const auto value = conn_.property(window_, transfer_property_, AnyPropertyType, true);
    if (!value || value->format != 8 || value->type == incr_) return false;
    return std::string(value->bytes.begin(), value->bytes.end()) == SECRET_HINT;
  }

  // A missing text still takes the clipboard: the offer then has no text targets, so other clients
  // find it empty. The offer is stored only once the server confirms the owner; a request arriving
  // meanwhile stays in Xlib's queue until the next dispatch and finds the new offer.
  bool take_ownership(std::optional<std::string> text, bool exclude) {
    Display* dpy = conn_.display();
    if (!conn_.alive()) return false;
    const Time when = server_time();
    XSetSelectionOwner(dpy, clipboard_, window_, when);
    if (XGetSelectionOwner(dpy, clipboard_) != window_) return false;
    clipboard_offer_ =
        Offer{true, when, text ? std::make_shared<const std::string>(std::move(*text)) : nullptr,
              exclude};
    return true;
  }

  // Offers our clipboard text as PRIMARY too. Taking PRIMARY clears the
  // selection highlight of whoever had it, so this is done only for the
  // terminals that paste PRIMARY on Shift+Insert.
  bool mirror_to_primary() {
    Display* dpy = conn_.display();
    if (!conn_.alive() || !clipboard_offer_.owned || !clipboard_offer_.text) return false;
    const Time when = server_time();
    XSetSelectionOwner(dpy, primary_, window_, when);
    if (XGetSelectionOwner(dpy, primary_) != window_) return false;
    // A separate copy sharing the same text: a later take_ownership does not change what PRIMARY
    // offers.
    primary_offer_ = clipboard_offer_;
    primary_offer_.since = when;
    return true;
  }

 private:
  void dispatch(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        serve(event.xselectionrequest);
        return;
      case SelectionClear:
        on_clear(event.xselectionclear);
        return;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty);
        return;
      default:
        break;
    }
    if (has_xfixes_ && event.type == xfixes_event_base_ + XFixesSelectionNotify) {
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (notify.selection == clipboard_) {
        ++counter_;
        if (counter_ == 0) counter_ = 1;  // 0 means "refused"; never hand it out
      }
    }
  }

  void on_clear(const XSelectionClearEvent& clear) {
    if (clear.window != window_) return;
    if (clear.selection != clipboard_ && clear.selection != primary_) return;
    // A clear can be older than an ownership we took since; ask the server.
    if (XGetSelectionOwner(conn_.display(), clear.selection) == window_) return;
    (clear.selection == clipboard_ ? clipboard_offer_ : primary_offer_) = Offer{};
  }

  // Waits for an event matching `wanted`, dispatching every other one, until
  // the deadline.
  template <class Pred>
  std::optional<XEvent> wait_for(Pred wanted, TimePoint deadline) {
    Display* dpy = conn_.display();
    for (;;) {
      // Events already in Xlib's queue do not make the socket readable, so the queue is emptied
      // before each poll.
      while (conn_.alive() && XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (wanted(event)) return event;
        dispatch(event);
      }
      if (!conn_.alive()) return std::nullopt;
      const int left = remaining_ms(deadline);
      if (left <= 0) return std::nullopt;
      pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
      if (poll(&pfd, 1, left) < 0 && errno != EINTR) return std::nullopt;
      if ((pfd.revents & (POLLERR | POLLHUP)) != 0) {
        XPending(dpy);  // lets Xlib notice the loss and mark the connection dead
        return std::nullopt;
      }
    }
  }

  // Asks the clipboard's owner to convert its contents to `target` into our
  // transfer property. The owner's answer, or nullopt when none came in time.
  std::optional<XEvent> ask_owner(Atom target) {
    Display* dpy = conn_.display();
    XDeleteProperty(dpy, window_, transfer_property_);
    XConvertSelection(dpy, clipboard_, target, transfer_property_, window_, CurrentTime);
    // Matching the target keeps a late answer to an earlier request out.
    return wait_for(
        [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                 e.xselection.selection == clipboard_ && e.xselection.target == target;
        },
        SteadyClock::now() + OWNER_TIMEOUT);
  }

  // A server timestamp: the time of a no-op change to our own window.
  Time server_time() {
    Display* dpy = conn_.display();
    XChangeProperty(dpy, window_, time_property_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    const auto event = wait_for(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window_ &&
                 e.xproperty.atom == time_property_;
        },
        SteadyClock::now() + OWNER_TIMEOUT);
    // CurrentTime is the fallback when the event does not come in time. An offer stored with it
    // accepts requests of any date, since CurrentTime is 0.
    return event ? event->xproperty.time : CurrentTime;
  }

  // The PropertyNotify for the INCR marker comes before the owner's SelectionNotify and was
  // dispatched inside ask_owner, so the first one matched here announces the first piece. An empty
  // piece ends the text. Each piece gets a fresh OWNER_TIMEOUT, so a long transfer may take longer
  // than that in all.
  ReadResult read_increments() {
    std::string text;
    for (;;) {
      const auto piece = wait_for(
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == transfer_property_ && e.xproperty.state == PropertyNewValue;
          },
          SteadyClock::now() + OWNER_TIMEOUT);
      if (!piece) return {ReadStatus::FAILED, {}};
      auto chunk = conn_.property(window_, transfer_property_, AnyPropertyType, true);
      if (!chunk || chunk->format != 8) return {ReadStatus::FAILED, {}};
      if (chunk->bytes.empty()) return {ReadStatus::TEXT, std::move(text)};
      // Checked before appending, so the collected text does not grow past MAX_TEXT_BYTES; an
      // oversized one is refused whole, not cut.
      if (text.size() + chunk->bytes.size() > MAX_TEXT_BYTES) return {ReadStatus::FAILED, {}};
      text.append(chunk->bytes.begin(), chunk->bytes.end());
    }
  }

  // Each request gets a SelectionNotify, refused ones with property None, so the requestor need
  // not wait for a timeout.
  void serve(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // Obsolete clients leave the property out; the target names it then.
    const Atom property = request.property == None ? request.target : request.property;
    const Offer* offer = request.selection == clipboard_ ? &clipboard_offer_
                         : request.selection == primary_ ? &primary_offer_
                                                         : nullptr;
    // A request dated before we took the selection was meant for the previous owner; with since at
    // 5000, one stamped 4990 is refused, while CurrentTime is let through.
    const bool ours = offer != nullptr && offer->owned && request.owner == window_ &&
                      (request.time == CurrentTime || request.time >= offer->since);
    // Covers the property writes and the reply: a requestor window may vanish at any moment, and
    // Xlib's default error handler ends the process.
    ErrorTrap trap(conn_.display());
    if (ours && convert(request.requestor, request.target, property, *offer, true)) {
      reply.xselection.property = property;
    }
    XSendEvent(conn_.display(), request.requestor, False, NoEventMask, &reply);
    if (trap.failed()) {
      // The requestor went away mid-answer; nothing of ours is affected.
      std::erase_if(transfers_,
                    [&](const Transfer& t) { return t.requestor == request.requestor; });
    }
  }

  // TARGETS must list what convert can deliver for this offer; a new target needs both places
  // changed.
  std::vector<Atom> offered_targets(const Offer& offer) const {
    std::vector<Atom> list{targets_, timestamp_, multiple_};
    if (offer.text) {
      list.push_back(utf8_);
      list.push_back(text_plain_utf8_);
    }
    if (offer.exclude) list.push_back(password_hint_);
    return list;
  }

  // Writes one target into the requestor's property; true means the property was written or a
  // transfer begun. False makes the caller answer None.
  bool convert(Window requestor, Atom target, Atom property, const Offer& offer,
               bool allow_multiple) {
    Display* dpy = conn_.display();
    if (target == targets_) {
      const auto list = offered_targets(offer);
      // Xlib takes format 32 data as an array of C long, 8 bytes each on 64-bit Linux, whatever
      // the size on the wire.
      std::vector<long> items(list.begin(), list.end());
      XChangeProperty(dpy, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(items.data()),
                      static_cast<int>(items.size()));
      return true;
    }
    if (target == timestamp_) {
      const long when = static_cast<long>(offer.since);
      XChangeProperty(dpy, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&when), 1);
      return true;
    }
    // allow_multiple is false for the targets inside a MULTIPLE, so one cannot nest in another and
    // recurse.
    if (target == multiple_ && allow_multiple) return convert_multiple(requestor, property, offer);
    if (offer.text && (target == utf8_ || target == text_plain_utf8_)) {
      send_text(requestor, property, target, offer.text);
      return true;
    }
    if (offer.exclude && target == password_hint_) {
      XChangeProperty(dpy, requestor, property, target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(SECRET_HINT), sizeof(SECRET_HINT) - 1);
      return true;
    }
    return false;
  }

  // The property holds (target, property) pairs. With UTF8_STRING into A and an unknown target
  // into B, the list goes back with A kept and B replaced by None; the request itself counts as
  // answered even if each pair failed.
  bool convert_multiple(Window requestor, Atom property, const Offer& offer) {
    auto pairs = conn_.property(requestor, property, AnyPropertyType);
    if (!pairs || pairs->format != 32 || pairs->items.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < pairs->items.size(); i += 2) {
      const auto target = static_cast<Atom>(pairs->items[i]);
      const auto into = static_cast<Atom>(pairs->items[i + 1]);
      if (into == None || !convert(requestor, target, into, offer, false)) {
        pairs->items[i + 1] = None;
      }
    }
    XChangeProperty(conn_.display(), requestor, property, atom_pair_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs->items.data()),
                    static_cast<int>(pairs->items.size()));
    return true;
  }

  // A text up to chunk_bytes_ goes out in one write. With chunk_bytes_ at 100000, a text of 250000
  // is sent as 100000, 100000, 50000 and an empty piece that marks the end.
  void send_text(Window requestor, Atom property, Atom type,
                 const std::shared_ptr<const std::string>& text) {
    Display* dpy = conn_.display();
    if (text->size() <= chunk_bytes_) {
      XChangeProperty(dpy, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text->data()),
                      static_cast<int>(text->size()));
      return;
    }
    // The requestor deletes the INCR property to ask for each next piece.
    XSelectInput(dpy, requestor, PropertyChangeMask);
    const long size = static_cast<long>(text->size());
    XChangeProperty(dpy, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(
        Transfer{requestor, property, type, text, 0, false, SteadyClock::now() + TRANSFER_STALL});
  }

  // Sends one piece per deletion. When the deleted property was the final empty piece, the
  // requestor has read it all and the transfer is dropped.
  void continue_transfer(const XPropertyEvent& event) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == event.window && t.property == event.atom;
    });
    if (it == transfers_.end()) return;
    Transfer& transfer = *it;
    if (transfer.finished) {
      forget_requestor(transfer.requestor);
      transfers_.erase(it);
      return;
    }
    const std::size_t size = std::min(chunk_bytes_, transfer.data->size() - transfer.offset);
    ErrorTrap trap(conn_.display());
    XChangeProperty(conn_.display(), transfer.requestor, transfer.property, transfer.type, 8,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.data->data() + transfer.offset),
                    static_cast<int>(size));
    transfer.offset += size;
    transfer.finished = size == 0;
    // Only progress extends the deadline; a requestor that stops deleting is dropped after
    // TRANSFER_STALL.
    transfer.deadline = SteadyClock::now() + TRANSFER_STALL;
    if (trap.failed()) transfers_.erase(it);
  }

  void forget_requestor(Window requestor) {
    // continue_transfer calls this while its own entry is still in the list, so one match is the
    // transfer being ended, and the event mask must stay only if there is another.
    const bool still_used =
        std::count_if(transfers_.begin(), transfers_.end(),
                      [&](const Transfer& t) { return t.requestor == requestor; }) > 1;
    if (still_used) return;
    ErrorTrap trap(conn_.display());
    XSelectInput(conn_.display(), requestor, NoEventMask);
    trap.failed();
  }

  Connection conn_;
  Window window_ = None;
  Atom clipboard_, targets_, timestamp_, multiple_, atom_pair_, incr_, utf8_, text_plain_utf8_,
      password_hint_, transfer_property_, time_property_;
  bool has_xfixes_ = false;
  int xfixes_event_base_ = 0;
  std::size_t chunk_bytes_ = INCREMENT_BYTES;
  // Counts owner changes from 1, so that a working counter is never 0.
  std::uint32_t counter_ = 1;
  Atom primary_ = None;
  // What each selection offers while we own it.
  Offer clipboard_offer_;
  Offer primary_offer_;
  std::vector<Transfer> transfers_;
};

// Waits until the thread has opened the display or failed, so a constructed server has had a
// working connection and an exception from State reaches the caller. The failed thread must be
// joined here, since the destructor does not run for an object whose constructor threw.
SelectionServer::SelectionServer(const std::string& display_name)
    : running_(std::make_shared<std::atomic<bool>>(false)) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::runtime_error("cannot create the clipboard wake-up handle");
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread(&SelectionServer::run, this, display_name, std::move(ready));
  try {
    started.get();
  } catch (...) {
    thread_.join();
    close(wake_fd_);
    throw;
  }
}

// stopping_ is set before the wake-up so the thread sees it on its next round; the handle is
// closed only after the join, as run still polls it.
SelectionServer::~SelectionServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  close(wake_fd_);
}

bool SelectionServer::alive() const {
  return running_->load(std::memory_order_acquire);
}

// The eventfd adds up writes, so several wake-ups before a read collapse into one; a full counter
// makes the write fail, but the handle is readable then anyway.
void SelectionServer::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof(one));
}

// Runs job on the server thread and waits for its result; nullopt means it was refused or not
// finished within CALL_TIMEOUT. A job that timed out is not withdrawn: it may still run, and the
// task, shared with the queue, keeps its promise valid until then. It must not be called from the
// server thread itself, which would wait for its own queue.
template <class R>
std::optional<R> SelectionServer::call(std::function<R(State&)> job) {
  auto task = std::make_shared<std::packaged_task<R(State&)>>(std::move(job));
  auto result = task->get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !alive()) return std::nullopt;
    jobs_.push_back([task](State& state) { (*task)(state); });
  }
  wake();
  if (result.wait_for(CALL_TIMEOUT) != std::future_status::ready) return std::nullopt;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the server stopped before running the job
  }
}

void SelectionServer::run(std::string display_name, std::promise<void> ready) {
  desktop_log::name_this_thread("sorrelvox-clipboard");
  std::unique_ptr<State> state;
  try {
    state = std::make_unique<State>(display_name);
  } catch (...) {
    ready.set_exception(std::current_exception());
    return;
  }
  running_->store(true, std::memory_order_release);
  ready.set_value();
  for (;;) {
    state->drain();
    state->expire_transfers();
    std::deque<std::function<void(State&)>> jobs;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      jobs.swap(jobs_);
    }
    for (auto& job : jobs)
      job(*state);
    if (!state->alive()) {
      desktop_log::warning("clipboard display connection lost");
      break;
    }
    // A job's round trips may have moved events into Xlib's queue, where poll cannot see them, so
    // the loop drains again before sleeping.
    if (!jobs.empty()) continue;
    int timeout = IDLE_POLL_MS;
    if (auto deadline = state->next_deadline())
      timeout = std::min(timeout, remaining_ms(*deadline));
    pollfd fds[2] = {{state->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, timeout);
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = read(wake_fd_, &count, sizeof(count));
    }
  }
  // Cleared before the lock is taken: a call that gets mutex_ later sees the server as not alive
  // and queues nothing, while one that got it earlier has its job removed below.
  running_->store(false, std::memory_order_release);
  {
    std::lock_guard lock(mutex_);
    jobs_.clear();  // their callers see a broken promise at once
  }
}

std::optional<std::uint32_t> SelectionServer::sequence() {
  auto answer = call<std::optional<std::uint32_t>>([](State& s) { return s.sequence(); });
  // Both layers of optional mean no count: the outer when call gave up, the inner when State
  // cannot count.
  return answer ? *answer : std::nullopt;
}

SelectionServer::ReadResult SelectionServer::read_text() {
  auto answer = call<ReadResult>([](State& s) { return s.read_text(); });
  return answer ? std::move(*answer) : ReadResult{ReadStatus::FAILED, {}};
}

bool SelectionServer::read_password_hint() {
  return call<bool>([](State& s) { return s.read_password_hint(); }).value_or(false);
}

bool SelectionServer::mirror_to_primary() {
  return call<bool>([](State& s) { return s.mirror_to_primary(); }).value_or(false);
}

bool SelectionServer::take_ownership(std::optional<std::string> text, bool exclude) {
  // The lambda is mutable so the text can be moved out of it; the job runs once at most.
  auto answer = call<bool>([text = std::move(text), exclude](State& s) mutable {
    return s.take_ownership(std::move(text), exclude);
  });
  return answer.value_or(false);
}

}  // namespace sorrelvox::platform::x11
