// What both client programs read from the clients' configuration file at start: where
// the service's web API and web site are, and the storage account of the transfers;
// and the service's help page on that web site.
#pragma once

#include <optional>
#include <string>

#include "foundation/ftp/StorageAccount.h"
#include "foundation/webapi/WebApiSettings.h"

namespace platform {
class ConfigFile;
}

struct ClientSettings {
  WebApiSettings webApi;
  StorageAccount storage;
  // The service's web site, "name" or "name:port"; the web API's host unless set.
  std::string webSiteHost;
};

inline constexpr char kWebSiteHostKey[] = "web_site_host";

ClientSettings LoadClientSettings(const platform::ConfigFile& config);

// "https://<web site host>/bbs/faq_list.html" and "https://<web site host>/"; nothing
// when the host setting could change more of the address than its host and port.
std::optional<std::string> HelpPageUrl(const std::string& webSiteHost);
std::optional<std::string> HomePageUrl(const std::string& webSiteHost);
