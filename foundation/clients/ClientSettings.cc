/*
 * Loads the clients' settings and builds the web site's addresses, accepting a host only when
 * SplitWebHost accepts it.
 */
#include "foundation/clients/ClientSettings.h"

#include "platform/storage/ConfigFile.h"

namespace {

std::optional<std::string> WebSiteUrl(const std::string& host, const char* path) {
  std::string name;
  uint16_t port = 0;
  // The split name and port are discarded: only the check matters, and the host text goes into the
  // address as given.
  if (!SplitWebHost(host, name, port)) return std::nullopt;
  return "https://" + host + path;
}

}  // namespace

ClientSettings LoadClientSettings(const platform::ConfigFile& config) {
  ClientSettings settings{LoadWebApiSettings(config), LoadStorageAccount(config), {}};
  const std::string site = config.Get(kWebSiteHostKey);
  // An empty or absent web_site_host falls back to the web API's host.
  settings.webSiteHost = site.empty() ? settings.webApi.host : site;
  return settings;
}

std::optional<std::string> HelpPageUrl(const std::string& webSiteHost) {
  return WebSiteUrl(webSiteHost, "/bbs/faq_list.html");
}

std::optional<std::string> HomePageUrl(const std::string& webSiteHost) { return WebSiteUrl(webSiteHost, "/"); }
