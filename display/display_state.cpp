/*
 * Copies text into a field, keeping its first `max` bytes.
 */
#include "display/display_state.h"

#include <algorithm>

void AssignCut(std::string& field, const std::string& text, size_t max) {
  field.assign(text, 0, std::min(text.size(), max));
}
