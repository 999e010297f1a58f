#include "outside/grid/GridScript.h"

#include <sstream>

GridScript ParseGridScript(const std::string& text) {
  GridScript script;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "start") {
      int value = 0;
      if (words >> value) script.start = value;
    } else if (verb == "poll") {
      int value = 0;
      while (words >> value) script.polls.push_back(value);
    } else if (verb == "chunk") {
      int64_t value = 0;
      if (words >> value && value > 0) script.chunk = value;
    }
  }
  return script;
}
