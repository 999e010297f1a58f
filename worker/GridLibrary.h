// The grid-transfer library, loaded from the program folder when the worker starts:
// the worker does not run without it.
#pragma once

#include <memory>
#include <string>

#include "worker/GridTransferApi.h"

class GridLibrary {
 public:
  // Loads `path` and finds its three operations. Null with *error otherwise.
  static std::unique_ptr<GridLibrary> Load(const std::string& path, std::string* error);
  ~GridLibrary();
  GridLibrary(const GridLibrary&) = delete;
  GridLibrary& operator=(const GridLibrary&) = delete;

  GridTransferStartFn start = nullptr;
  GridTransferPollFn poll = nullptr;
  GridTransferEndFn end = nullptr;

 private:
  explicit GridLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// Where the worker loads it from: the program folder.
std::string GridLibraryPath();
