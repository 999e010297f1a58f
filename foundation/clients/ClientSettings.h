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
};

ClientSettings LoadClientSettings(const platform::ConfigFile& config);

// "https://<web host>/bbs/faq_list.html"; nothing when the host setting could change
// more of the address than its host and port.
std::optional<std::string> HelpPageUrl(const WebApiSettings& settings);
