#pragma once

// The entry's registry of the windows that exist at most once ("settings",
// "history"): opening an open one raises it; a closed one is built afresh;
// a language change destroys the live ones and builds them again, in the
// order in which they were first opened.
//
// Thread rule: GUI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorrelvox::ui {

// One built window as the registry sees it.
class RegisteredWindow {
 public:
  virtual ~RegisteredWindow() = default;
  // False once the window has been destroyed (the user closed it).
  virtual bool alive() const = 0;
  virtual void show_and_raise() = 0;
  // Destroys the window now (as far as the toolkit allows); it is not alive
  // afterwards.
  virtual void destroy() = 0;
};

class WindowRegistry {
 public:
  using Builder = std::function<std::unique_ptr<RegisteredWindow>()>;

  // Raises the live window under `name`, or builds, records and shows a new
  // one with `builder`.
  void raise_or_build(const std::string& name, const Builder& builder);

  // The names of the live windows, in registry order.
  std::vector<std::string> alive_names() const;

  // Destroys every live window and opens each again with its builder.
  void rebuild_alive();

 private:
  struct Entry {
    std::string name;
    Builder builder;
    std::unique_ptr<RegisteredWindow> window;
  };
  Entry* find(const std::string& name);

  std::vector<Entry> entries_;
};

}  // namespace sorrelvox::ui
