/*
 * Reads logind's sessions through sd-login and fills a UserSession for each, with the uid, the
 * primary group from the password database, and the class, type and display strings that sd-login
 * hands over as malloc'd text freed here.
 */
#include "platform/processes/LogindSessions.h"

#include <pwd.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace platform {
namespace {

using CText = std::unique_ptr<char, decltype(&std::free)>;

// Takes ownership of a malloc'd sd-login string; a null pointer gives an empty string.
std::string TakeText(char* text) {
  const CText owned(text, &std::free);
  return owned ? std::string(owned.get()) : std::string();
}

bool PrimaryGroupOf(uid_t uid, gid_t& gid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // A user missing from the password database, or an entry too large for the buffer, counts as
  // unknown.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  gid = found->pw_gid;
  return true;
}

// The details of session `id`; false when it ended meanwhile or its user is unknown.
bool DescribeSession(const std::string& id, UserSession& session) {
  session.id = id;
  if (sd_session_get_uid(id.c_str(), &session.uid) < 0) return false;
  if (!PrimaryGroupOf(session.uid, session.gid)) return false;
  session.active = sd_session_is_active(id.c_str()) > 0;
  char* text = nullptr;
  if (sd_session_get_class(id.c_str(), &text) >= 0) session.sessionClass = TakeText(text);
  text = nullptr;
  if (sd_session_get_type(id.c_str(), &text) >= 0) session.type = TakeText(text);
  text = nullptr;
  if (sd_session_get_display(id.c_str(), &text) >= 0) session.display = TakeText(text);
  return true;
}

}  // namespace

std::optional<std::vector<UserSession>> LogindSessionSource::Sessions() {
  char** ids = nullptr;
  const int count = sd_get_sessions(&ids);
  if (count < 0) return std::nullopt;
  std::vector<UserSession> sessions;
  for (int i = 0; ids && ids[i]; ++i) {
    UserSession session;
    if (DescribeSession(ids[i], session)) sessions.push_back(session);
    // Each id is freed whether or not its session could be described, and the array itself
    // afterwards.
    std::free(ids[i]);
  }
  std::free(ids);
  return sessions;
}

std::optional<UserSession> ForegroundUserSession() {
  char* rawId = nullptr;
  uid_t uid = 0;
  // The uid the seat reports is not used; DescribeSession reads the session's own.
  if (sd_seat_get_active("seat0", &rawId, &uid) < 0) return std::nullopt;
  const std::string id = TakeText(rawId);
  if (id.empty()) return std::nullopt;
  UserSession session;
  if (!DescribeSession(id, session) || session.sessionClass != "user") return std::nullopt;
  return session;
}

}  // namespace platform
