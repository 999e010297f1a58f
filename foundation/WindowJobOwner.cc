/*
 * Sends the owner's window a message carrying a block's address, or does nothing when the window
 * is 0.
 */
#include "foundation/WindowJobOwner.h"

#include "platform/Window.h"

void WindowJobOwner::Send(uint32_t message, void* block) {
  const platform::WindowHandle window = Window();
  if (window != 0) platform::SendMessage(window, message, reinterpret_cast<intptr_t>(block), 0);
}
