#include "ui/app/interface_main.h"

#include <wx/app.h>
#include <wx/init.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "i18n/translate.h"
#include "log/log.h"
#include "platform/folders.h"
#include "ui/controller.h"
#include "ui/frame_slot.h"
#include "ui/messages.h"
#include "ui/overlay.h"
#include "ui/window_registry.h"
#include "ui/windows/history_frame.h"
#include "ui/windows/settings_frame.h"
#include "ui/windows/wizard_frame.h"

namespace sorrelvox::ui {

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.ui");
}

// The toolkit's application object. The pill is a top-level window that is
// never closed while the loop runs, so closing the last visible window does
// not end the loop: only the core's going away does.
class InterfaceApp final : public wxApp {
 public:
  bool OnInit() override {
    SetExitOnFrameDelete(false);
    return true;
  }
};

void configure_log() {
  try {
    log::configure_logging(platform::user_folders().local / "logs", log::Level::INFO, "ui.log");
  } catch (const std::exception& failure) {
    // The interface still serves the user without a log file.
    std::fprintf(stderr, "[sorrelvox] ui log unavailable: %s\n", failure.what());
  }
}

// Everything that lives between the toolkit's start and its end.
class Interface {
 public:
  Interface(const InterfaceArgs& args, const ChannelFactory& make_channel)
      : controller_(pill_, random_first_request_id()) {
    ChannelParams params;
    params.pipe_name = args.pipe_name;
    if (!args.expected_image.empty() && args.expected_image != "-") {
      params.expected_image = args.expected_image;
    }
    // The reader thread touches nothing here: it posts to the GUI thread.
    params.on_message = [this](Message message) {
      wxTheApp->CallAfter([this, message = std::move(message)] { controller_.dispatch(message); });
    };
    params.on_disconnect = [] { wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); }); };
    channel_ = make_channel(std::move(params));
  }

  // Runs after the toolkit's clean-up, which has destroyed every window:
  // the windows' last calls still found the controller.
  ~Interface() = default;

  // Steps 7 to 12 of the start; false when the core could not be reached.
  bool connect() {
    std::string core_version;
    try {
      core_version = channel_->connect(CONNECT_DEADLINE_MS);
    } catch (const std::exception& failure) {
      logger().error("could not connect to the core: %s", failure.what());
      return false;
    }
    controller_.set_send([this](const Message& message) {
      try {
        channel_->send(message);
      } catch (const std::exception&) {
        logger().info("core gone; outbound frame dropped");
      }
    });
    controller_.set_openers([this] { open_settings(); }, [this] { open_history(); });
    controller_.set_open_wizard([this] { WizardFrame::show_or_build(controller_); });
    controller_.set_apply_language([this](const std::string& code) { apply_language(code); });
    controller_.push_menu();
    controller_.request(msg::get_config(),
                        [this](const Message& reply) { controller_.apply_first_config(reply); });
    logger().info("connected to core %s", core_version);
    return true;
  }

  // Quiet teardown: no callback of the channel runs after it.
  void close() { channel_->close(); }
  void destroy_pill() { pill_.destroy(); }

  UiController& controller() { return controller_; }

 private:
  void open_settings() {
    registry_.raise_or_build("settings", [this] {
      return std::make_unique<FrameSlot>(
          new SettingsFrame(controller_, [this] { WizardFrame::show_or_build(controller_); }));
    });
  }

  void open_history() {
    registry_.raise_or_build(
        "history", [this] { return std::make_unique<FrameSlot>(new HistoryFrame(controller_)); });
  }

  void apply_language(const std::string& code) {
    i18n::set_language(code);
    controller_.push_menu();
    registry_.rebuild_alive();
  }

  Plashka pill_;
  UiController controller_;
  WindowRegistry registry_;
  std::unique_ptr<CoreChannel> channel_;
};

}  // namespace

int run_interface(int argc, char** argv, const InterfaceArgs& args,
                  const ChannelFactory& make_channel) {
  configure_log();
  log::install_crash_guards("ui");

  wxApp::SetInstance(new InterfaceApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    logger().error("could not start the window toolkit");
    wxEntryCleanup();
    return UI_EXIT_NO_CONNECTION;
  }

  int status = UI_EXIT_OK;
  // Not "interface": the Windows headers define that word as a macro.
  auto running = std::make_unique<Interface>(args, make_channel);
  if (running->connect()) {
    wxTheApp->OnRun();
    running->close();
  } else {
    status = UI_EXIT_NO_CONNECTION;
  }
  running->destroy_pill();
  wxTheApp->OnExit();
  wxEntryCleanup();
  running.reset();
  log::shutdown_logging();
  return status;
}

}  // namespace sorrelvox::ui
