// Root of the launcher's network library classes (sockets, sessions, services):
// deleted through a base pointer.
#pragma once

class CNObject {
 public:
  CNObject() = default;
  CNObject(const CNObject&) = delete;
  CNObject& operator=(const CNObject&) = delete;
  virtual ~CNObject() = default;
};
