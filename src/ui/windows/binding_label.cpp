/*
 * Returns a parsed combination's display form, or the text itself when parsing fails.
 */
#include "ui/windows/binding_label.h"

#include "core/hooks/binding.h"

namespace sorrelvox::ui {

std::string binding_label(std::string_view text) {
  const auto binding = parse_binding(text);
  if (!binding) return std::string(text);
  return binding->display();
}

}  // namespace sorrelvox::ui
