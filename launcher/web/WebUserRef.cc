#include "launcher/web/WebUserRef.h"

#include <limits>

#include "launcher/net/IocpSock.h"

bool WebUserRef::Send(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  int sent = 0;
  With([&](CWebEngineUser& user) {
    sent = user.GetSock()->Send(bytes.data(), static_cast<int>(bytes.size()), 1);
  });
  if (sent) ++answersSent_;
  return sent != 0;
}

void WebUserRef::Disconnect() {
  With([](CWebEngineUser& user) { user.Disconnect(); });
}
