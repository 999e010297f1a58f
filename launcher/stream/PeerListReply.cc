/*
 * Reads a peer list reply with the launcher's JSON parser and appends each acceptable peer: Member
 * looks a key up without adding it, ResultIsOne checks the reply's "result", and ReadPeer checks
 * and converts one element.
 */
#include "launcher/stream/PeerListReply.h"

#include <json/json.h>

#include "launcher/LauncherJson.h"
#include "launcher/stream/PeerAddress.h"

namespace {

const Json::Value* Member(const Json::Value& object, const char* key) {
  return object.find(key, key + std::char_traits<char>::length(key));
}

bool ResultIsOne(const Json::Value& reply) {
  const Json::Value* result = Member(reply, "result");
  if (!result) return false;
  if (result->isString()) return result->asString() == "1";
  return result->isIntegral() && result->asInt64() == 1;
}

bool ReadPeer(const Json::Value& element, bool allowLoopback, _PEER_INFO& peer) {
  if (!element.isObject()) return false;
  const Json::Value* ip = Member(element, "ip");
  const Json::Value* port = Member(element, "port");
  // A port written as text, such as "80", is refused; only a JSON integer passes.
  if (!ip || !port || !ip->isString() || !port->isIntegral()) return false;
  const std::string address = ip->asString();
  if (!IsAllowedPeerAddress(address, allowLoopback)) return false;
  // asInt64 refuses what a 64-bit number cannot hold.
  if (!port->isInt64() || !IsPeerPortNumber(port->asInt64())) return false;
  peer.ip = address;
  peer.port = static_cast<int32_t>(port->asInt64());
  peer.kind = PEER_KIND_LISTED;
  return true;
}

}  // namespace

bool ParsePeerListReply(std::string_view body, bool allowLoopback, std::vector<_PEER_INFO>& peers) {
  const std::optional<Json::Value> reply = ParseJson(body);
  if (!reply || !reply->isObject() || !ResultIsOne(*reply)) return false;
  const Json::Value* list = Member(*reply, "peers");
  // A successful reply without a "peers" array counts as success with no peer added; `peers` is
  // only appended to, never cleared.
  if (!list || !list->isArray()) return true;
  for (const Json::Value& element : *list) {
    _PEER_INFO peer;
    if (ReadPeer(element, allowLoopback, peer)) peers.push_back(peer);
  }
  return true;
}
