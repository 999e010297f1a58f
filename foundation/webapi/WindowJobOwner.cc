/*
 * Sends each answer to the stored window and waits for it; with handle 0 the answer is dropped.
 */
#include "foundation/webapi/WindowJobOwner.h"

#include "platform/messages/Window.h"

void WindowJobOwner::Send(uint32_t message, void* block) {
  const platform::WindowHandle window = Window();
  if (window != 0) platform::SendMessage(window, message, reinterpret_cast<intptr_t>(block), 0);
}
