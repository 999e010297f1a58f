/*
 * Each request posts a task holding the server pointer, the user pointer and the serial; the task
 * acts on the user only if WithLiveSession still finds that serial live.
 */
#include "launcher/web/StreamPlayerLink.h"

#include <boost/asio/post.hpp>

#include "launcher/web/WebEngineServer.h"

void CStreamPlayerLink::WakeWriter() {
  boost::asio::post(server_.TimerEngine(), [server = &server_, user = user_, serial = serial_] {
    server->WithLiveSession(user, serial, [user] { user->SendNextBlockPart(); });
  });
}

void CStreamPlayerLink::ClosePlayer() {
  boost::asio::post(server_.TimerEngine(), [server = &server_, user = user_, serial = serial_] {
    server->WithLiveSession(user, serial, [user] { user->Disconnect(); });
  });
}
