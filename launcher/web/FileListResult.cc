#include "launcher/web/FileListResult.h"

#include <cstdlib>

#include "launcher/web/HttpReplies.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherToken.h"
#include "launcher/LauncherTrace.h"
#include "launcher/handoff/LocalUser.h"
#include "launcher/web/SocketIo.h"
#include "launcher/web/WebUserRef.h"

void HandleFileListResult(CCommunication&, std::string_view body, WebUserRef& poster) {
  // Asked before the answer: the poster may close as soon as it has it.
  const std::optional<uid_t> posterUser = poster.PeerUser();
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
  const std::optional<uid_t> pageUser = page.PeerUser();
  if (!MayAnswerPage(posterUser, pageUser)) {
    Trace("Upload list result refused: poster's user %ld, page's user %ld", posterUser ? long(*posterUser) : -1L,
          pageUser ? long(*pageUser) : -1L);
    return;
  }
  EmitSocketEvent(page, "upload_list_result", JsonObjectText("result", halves.GetItem(1)));
}
