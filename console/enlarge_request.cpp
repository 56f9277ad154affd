// The request to enlarge a terminal that is too small: the fullest text that fits.
#include "console/enlarge_request.h"

#include "console/console.h"

namespace console {

std::vector<std::string> EnlargeRequestLines(int columns, int rows) {
  if (columns < 1 || rows < 1) return {};
  const std::string need = std::to_string(kColumns) + "x" + std::to_string(kRows);
  const std::string texts[] = {
      "Please enlarge the terminal to at least " + std::to_string(kColumns) + " x " +
          std::to_string(kRows) + " (it is " + std::to_string(columns) + " x " +
          std::to_string(rows) + ")",
      "Enlarge to " + need + " (now " + std::to_string(columns) + "x" + std::to_string(rows) + ")",
      need + " please",
      need,
  };
  for (const std::string& text : texts) {
    if (static_cast<int>(text.size()) <= columns) return {text};
  }
  return {need.substr(0, static_cast<size_t>(columns))};
}

}  // namespace console
