/*
 * Loads the grid-transfer library with dlopen and resolves its three entry points; the returned
 * object owns the handle and closes it when destroyed.
 */
#include "worker/GridLibrary.h"

#include <dlfcn.h>

#include "platform/Folders.h"

std::unique_ptr<GridLibrary> GridLibrary::Load(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = dlerror();
    return nullptr;
  }
  std::unique_ptr<GridLibrary> library(new GridLibrary(handle));
  // A name that is not found leaves its pointer null.
  library->start = reinterpret_cast<GridTransferStartFn>(dlsym(handle, kGridStartSymbol));
  library->poll = reinterpret_cast<GridTransferPollFn>(dlsym(handle, kGridPollSymbol));
  library->end = reinterpret_cast<GridTransferEndFn>(dlsym(handle, kGridEndSymbol));
  // Returning here destroys the object, whose destructor closes the handle.
  if (!library->start || !library->poll || !library->end) {
    if (error) *error = path + " lacks one of " + kGridStartSymbol + ", " + kGridPollSymbol + ", " + kGridEndSymbol;
    return nullptr;
  }
  return library;
}

GridLibrary::~GridLibrary() { dlclose(handle_); }

std::string GridLibraryPath() { return platform::ProgramFolder() + "/" + kGridLibraryFileName; }
