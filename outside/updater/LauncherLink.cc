#include "outside/updater/LauncherLink.h"

#include <curl/curl.h>

#include <memory>

namespace updater {
namespace {

// Returning size * count even when data is dropped tells libcurl the chunk was taken, so the
// transfer goes on instead of failing with a write error. A chunk that arrives at 4000 bytes is
// still appended whole, so the body can pass 4096.
size_t Collect(char* data, size_t size, size_t count, void* body) {
  auto* text = static_cast<std::string*>(body);
  // Bounded: a launcher's answers here are a few bytes.
  if (text->size() < 4096) text->append(data, size * count);
  return size * count;
}

struct Reply {
  // Stays 0 when the transfer fails, so a caller's check for 200 treats that as no answer.
  long status = 0;
  std::string body;
  std::string error;
};

// One request to the launcher on loopback; no proxy, whatever the environment says.
Reply Request(uint16_t port, const std::string& target, const std::string* postBody, long timeoutMs) {
  Reply reply;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    reply.error = "no curl handle";
    return reply;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  // libcurl fills this only on failure; when it stays empty the generic curl_easy_strerror text is
  // used instead.
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeoutMs);
  // Connect and whole-request limits are the same, so a port that accepts but never answers costs
  // the full timeoutMs.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
  if (postBody) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->c_str());
    // The length is given explicitly, so libcurl does not measure the body with strlen.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
  }
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    reply.error = *errorText ? errorText : curl_easy_strerror(code);
    return reply;
  }
  // An HTTP error such as 404 still gives CURLE_OK, so callers must check the status as well as
  // error.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace

std::optional<uint16_t> FindLauncherPort(const std::vector<uint16_t>& ports, long timeoutMs) {
  for (uint16_t port : ports) {
    const Reply reply = Request(port, "/?callback=updaterProbe&method=connect", nullptr, timeoutMs);
    // The body must begin with the callback name and hold "connected" somewhere after it; any
    // other answer moves on to the next port.
    if (reply.status == 200 && reply.body.find("updaterProbe(") == 0 && reply.body.find("connected") != std::string::npos) {
      return port;
    }
  }
  return std::nullopt;
}

bool IsPostableResult(const std::string& result) {
  if (result.empty()) return false;
  for (char c : result) {
    // Bytes of 0x80 and above pass, because the comparison is on unsigned char.
    if (c == '&' || c == '=' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool PostFileListResult(uint16_t port, long serial, const std::string& result, std::string* error, long timeoutMs) {
  if (!IsPostableResult(result)) {
    if (error) *error = "the result is empty or holds a separator";
    return false;
  }
  // For example, serial 7 and result "done" give "id=7&result=done".
  const std::string body = "id=" + std::to_string(serial) + "&result=" + result;
  const Reply reply = Request(port, "/_filelist", &body, timeoutMs);
  // rfind at position 0 tests for a prefix, so "OK\n" is also accepted.
  if (reply.status == 200 && reply.body.rfind("OK", 0) == 0) return true;
  if (error) *error = reply.error.empty() ? "answer " + std::to_string(reply.status) : reply.error;
  return false;
}

}  // namespace updater
