/*
 * Keeps one entry per name in first-opened order; entries outlive their windows, so reopening
 * reuses the slot with the latest builder.
 */
#include "ui/window_registry.h"

namespace sorrelvox::ui {

WindowRegistry::Entry* WindowRegistry::find(const std::string& name) {
  for (Entry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void WindowRegistry::raise_or_build(const std::string& name, const Builder& builder) {
  Entry* entry = find(name);
  if (entry == nullptr) {
    entries_.push_back(Entry{name, builder, nullptr});
    // Taken only after push_back, which may move the entries and invalidate earlier pointers.
    entry = &entries_.back();
  }
  entry->builder = builder;
  if (entry->window && entry->window->alive()) {
    entry->window->show_and_raise();
    return;
  }
  entry->window = builder();
  if (entry->window) entry->window->show_and_raise();
}

std::vector<std::string> WindowRegistry::alive_names() const {
  std::vector<std::string> names;
  for (const Entry& entry : entries_) {
    if (entry.window && entry.window->alive()) names.push_back(entry.name);
  }
  return names;
}

void WindowRegistry::rebuild_alive() {
  // Collected before anything is destroyed, because alive_names() would no longer list these
  // windows afterwards, and the second loop needs the same names.
  const std::vector<std::string> names = alive_names();
  for (const std::string& name : names) {
    Entry* entry = find(name);
    entry->window->destroy();
    entry->window.reset();
  }
  for (const std::string& name : names) {
    Entry* entry = find(name);
    raise_or_build(name, entry->builder);
  }
}

}  // namespace sorrelvox::ui
