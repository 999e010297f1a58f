#include "foundation/clients/ClientSettings.h"

#include "platform/storage/ConfigFile.h"

ClientSettings LoadClientSettings(const platform::ConfigFile& config) {
  return {LoadWebApiSettings(config), LoadStorageAccount(config)};
}

std::optional<std::string> HelpPageUrl(const WebApiSettings& settings) {
  std::string name;
  uint16_t port = 0;
  if (!SplitWebHost(settings.host, name, port)) return std::nullopt;
  return "https://" + settings.host + "/bbs/faq_list.html";
}
