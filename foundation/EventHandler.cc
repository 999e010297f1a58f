/*
 * PostEvent wraps the three values in a pooled record and queues it. The worker then passes each
 * record to Handle, or at stop to Discard. Both call the virtual hook and then delete the record.
 * When Post refuses a record, PostEvent deletes it itself.
 */
#include "foundation/EventHandler.h"

bool CEventHandler::PostEvent(int type, intptr_t p1, intptr_t p2) {
  auto* message = new _QMT_MESSAGE;
  if (!message) return false;
  message->type = type;
  message->p1 = p1;
  message->p2 = p2;
  if (Post(message)) return true;
  delete message;
  return false;
}

void CEventHandler::OnEvent(int, intptr_t, intptr_t) {}

void CEventHandler::OnDiscard(int, intptr_t, intptr_t) {}

void CEventHandler::Handle(_QMT_MESSAGE*& message) {
  try {
    OnEvent(message->type, message->p1, message->p2);
  } catch (...) {
    // One bad event must not end the loop.
  }
  delete message;
  message = nullptr;
}

void CEventHandler::Discard(_QMT_MESSAGE*& message) {
  try {
    OnDiscard(message->type, message->p1, message->p2);
  } catch (...) {
  }
  delete message;
  message = nullptr;
}
