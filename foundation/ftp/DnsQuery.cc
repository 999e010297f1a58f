#include "foundation/ftp/DnsQuery.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/AnsiCodec.h"
#include "platform/Utf.h"

namespace {

// The one family these look-ups return.
constexpr char kFamilyText[] = "AF_INET";

bool HasLetter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

}  // namespace

void CDnsQuery::Clear() {
  query_.clear();
  localHostName_.clear();
  numeric_ = 1;
  address_ = INADDR_NONE;
  officialName_.clear();
  familyText_.clear();
  addressLength_ = 0;
  aliases_.clear();
  addresses_.clear();
}

bool CDnsQuery::Lookup(std::u16string_view name) {
  Clear();
  query_ = platform::DefaultAnsiCodec().FromUtf16(name);

  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) localHostName_ = host;

  // A NUL inside would make the resolver see a different, shorter name.
  if (query_.empty() || query_.find('\0') != std::string::npos) return false;

  numeric_ = HasLetter(query_) ? 0 : 1;
  in_addr parsed{};
  if (numeric_ && inet_aton(query_.c_str(), &parsed)) {
    address_ = parsed.s_addr;
    officialName_ = query_;
    AddAddress(parsed);
  } else if (!ResolveName()) {
    // Also the road of a letterless text that is no address (a name in another
    // script, say): the resolver has the last word.
    aliases_.clear();
    addresses_.clear();
    officialName_.clear();
    return false;
  }
  familyText_ = kFamilyText;
  addressLength_ = sizeof(in_addr);
  return true;
}

bool CDnsQuery::ResolveName() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than per socket type
  hints.ai_flags = AI_CANONNAME;
  addrinfo* results = nullptr;
  if (getaddrinfo(query_.c_str(), nullptr, &hints, &results) != 0) return false;

  for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
    if (officialName_.empty() && entry->ai_canonname != nullptr) officialName_ = entry->ai_canonname;
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      AddAddress(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    }
  }
  freeaddrinfo(results);
  if (officialName_.empty()) officialName_ = query_;
  return !addresses_.empty();
}

void CDnsQuery::AddAddress(in_addr address) {
  char dotted[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address, dotted, sizeof dotted) == nullptr) return;
  std::u16string text = platform::Utf8ToUtf16(dotted);
  if (std::find(addresses_.begin(), addresses_.end(), text) == addresses_.end()) addresses_.push_back(std::move(text));
}
