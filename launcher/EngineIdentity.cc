/*
 * Fills the identity from the first qualifying adapter's address, as upper-case text and as the
 * lower-case UID, and from the host's resolved IPv4 address, copied into both local fields, and
 * from the host name; each helper leaves its field empty on failure.
 */
#include "launcher/EngineIdentity.h"

#include <limits.h>
#include <unistd.h>

#include "launcher/LauncherSystemHelpers.h"

_ENGINE_IDENTITY BuildEngineIdentity() {
  _ENGINE_IDENTITY identity;
  GetAdapterMacText(identity.adapterMac);
  GetLocalIPv4Text(identity.localAddress);
  identity.localAddress2 = identity.localAddress;
  GetAdapterMacUid(identity.uid);
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) identity.computerName = host;
  return identity;
}
