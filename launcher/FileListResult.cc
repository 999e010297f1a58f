#include "launcher/FileListResult.h"

#include <cstdlib>

#include "launcher/HttpReplies.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherToken.h"
#include "launcher/SocketIo.h"
#include "launcher/WebUserRef.h"

void HandleFileListResult(CCommunication&, std::string_view body, WebUserRef& poster) {
  SendKeepAliveReply(poster, "OK");
  CLauncherToken parts("&");
  parts.SplitBytes(body);
  CLauncherToken halves("=");
  halves.SplitBytes(parts.GetItem(0));
  const uint32_t serial = static_cast<uint32_t>(std::strtoul(halves.GetItem(1).c_str(), nullptr, 10));

  // Only a socket.io page can take the event: an HTTP connection (the poster's own
  // among them) is never sent a WebSocket frame.
  CWebEngineServer& server = poster.Server();
  WebUserEntry target;
  if (!server.FindPageBySerial(serial, target) && !server.GetNewestUser(target)) return;
  halves.SplitBytes(parts.GetItem(1));
  if (halves.Count() != 2) return;
  WebUserRef page(server, target);
  EmitSocketEvent(page, "upload_list_result", JsonObjectText("result", halves.GetItem(1)));
}
