/*
 * Sends one HTTPS request with libcurl. HttpsPostRequest first checks its inputs, then takes an
 * easy handle on the process-wide cookie share and sets the request, revocation and transfer
 * options before a single curl_easy_perform. Reply bytes collect in a Transfer through
 * OnReplyData, which stops at the size cap, while OnProgress polls the optional HttpsCancel. The
 * handle and the header list are unique_ptrs, so every return path frees them.
 */
#include "foundation/webapi/HttpsPostRequest.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/TickCount.h"

namespace {

// The process's cookie store, shared by every easy handle through curl's share
// interface. Never freed: a request on another thread may still hold it at exit.
class CookieShare {
 public:
  static CURLSH* Handle() {
    // A function-local static is built only once, even when several threads race to the first
    // call.
    static CookieShare* const instance = new CookieShare();
    return instance->share_;
  }

 private:
  CookieShare() {
    // This is called before the share is made. If any later step fails, share_ stays null and
    // every request afterwards fails in NewSessionHandle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieShare::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieShare::Unlock);
    // Hands this object to Lock and Unlock, which receive it as `self`.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    if (curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CookieShare*>(self)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<CookieShare*>(self)->MutexFor(data).unlock(); }
  std::mutex& MutexFor(curl_lock_data data) {
    // There is one mutex per kind of shared data; an index outside the array falls back to mutex
    // 0.
    const int index = data >= 0 && data < CURL_LOCK_DATA_LAST ? data : 0;
    return mutexes_[index];
  }

  CURLSH* share_ = nullptr;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// A new easy handle on the shared cookie store with the cookie engine on (reading
// no file); null when curl cannot give one.
EasyHandle NewSessionHandle() {
  CURLSH* share = CookieShare::Handle();
  if (!share) return nullptr;
  EasyHandle easy(curl_easy_init());
  if (!easy) return nullptr;
  if (curl_easy_setopt(easy.get(), CURLOPT_SHARE, share) != CURLE_OK ||
      curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "") != CURLE_OK) {
    return nullptr;
  }
  return easy;
}

struct Transfer {
  std::string body;
  bool tooLarge = false;
  const HttpsCancel* cancel = nullptr;
};

size_t OnReplyData(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // The check is written as a subtraction so that size plus bytes cannot overflow; the body never
  // exceeds the cap, so the subtraction cannot underflow either. With 864 bytes of room left, a
  // 1000-byte chunk aborts the transfer.
  if (bytes > kMaxWebApiReplyBytes - transfer->body.size()) {
    transfer->tooLarge = true;
    return 0;  // anything short of `bytes` makes curl end the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<const Transfer*>(user);
  // A nonzero return makes curl end with CURLE_ABORTED_BY_CALLBACK. curl calls this regularly even
  // while no data moves, so a cancel is noticed during a stall.
  return transfer->cancel && transfer->cancel->IsDue() ? 1 : 0;
}

// The header lines of every request. The Content-Type and Accept lines replace
// curl's own; "Expect:" keeps a larger POST from waiting for a "100 Continue" that the
// service never sends. Null when out of memory.
HeaderList RequestHeaders() {
  curl_slist* lines = nullptr;
  for (const char* line : {"Content-Type: application/x-www-form-urlencoded", "Accept: */*", "Expect:"}) {
    curl_slist* grown = curl_slist_append(lines, line);
    // When the append fails, the old list is still allocated, so it is freed here.
    if (!grown) {
      curl_slist_free_all(lines);
      return nullptr;
    }
    lines = grown;
  }
  return HeaderList(lines);
}

// What is sent, to whom, and whom to trust.
void SetRequestOptions(CURL* handle, const WebApiSettings& settings, const std::string& url, std::string_view body,
                       curl_slist* headers) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Only https may be used, both for the first URL and for up to five redirects.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (body.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    // Because the size is given, the body need not end in a zero byte. curl does not copy
    // POSTFIELDS, so `body` must stay alive until the transfer ends, which it does within
    // HttpsPostRequest.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  }
}

// The revocation checks the settings ask for. False when curl cannot make one of
// them: the request must not go out less checked than asked.
bool SetRevocationOptions(CURL* handle, const WebApiSettings& settings) {
  if (!settings.crlFile.empty() && curl_easy_setopt(handle, CURLOPT_CRLFILE, settings.crlFile.c_str()) != CURLE_OK) {
    return false;
  }
  // When requireOcspStaple is off, this returns true without touching the handle.
  return !settings.requireOcspStaple || curl_easy_setopt(handle, CURLOPT_SSL_VERIFYSTATUS, 1L) == CURLE_OK;
}

// Where the reply goes, and when to give up.
void SetTransferOptions(CURL* handle, const WebApiSettings& settings, Transfer& transfer, char* errorText) {
  // Timeouts use no signals, because several threads may run requests at the same time.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
  // A transfer that runs below 1 byte per second for lowSpeedSeconds is aborted; no overall
  // time-out is set.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedSeconds));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnReplyData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
}

void ReportFailure(const char* call, const std::string& detail) {
  // The line is flushed at once, so it appears even if the process ends soon after.
  std::fprintf(stdout, "Failed call to %s : %s\n", call, detail.c_str());
  std::fflush(stdout);
}

// A path a URL carries as it is: "/" first, then visible ASCII without "#".
bool IsPlainRequestPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (unsigned char c : path) {
    // Rejects blanks, control characters and non-ASCII bytes, which would need escaping, and '#',
    // which would start a fragment.
    if (c <= 0x20 || c >= 0x7F || c == '#') return false;
  }
  return true;
}

// The explicit length keeps NUL in the set; a NUL would cut the text short where curl reads it as
// a C string.
bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

}  // namespace

void HttpsCancel::CancelAfter(uint32_t graceMs) {
  deadline_.store(platform::TickCount() + graceMs, std::memory_order_relaxed);
  // The deadline is stored first and armed_ is released after it, so a thread that sees armed_
  // through its acquire load also sees the deadline.
  armed_.store(true, std::memory_order_release);
}

bool HttpsCancel::IsDue() const {
  if (!armed_.load(std::memory_order_acquire)) return false;
  // CancelNow sets the deadline to the current tick, so the next check is already due.
  return platform::TickDiff(platform::TickCount(), deadline_.load(std::memory_order_relaxed)) >= 0;
}

bool HttpsPostRequest(const WebApiSettings& settings, std::string_view path, std::string_view body,
                      std::string& reply, const HttpsCancel* cancel) {
  std::string hostName;
  uint16_t port = 0;
  if (!SplitWebHost(settings.host, hostName, port)) {
    ReportFailure("HttpsPostRequest", "the web host setting is not a host name");
    return false;
  }
  if (!IsPlainRequestPath(path)) {
    ReportFailure("HttpsPostRequest", "the request path holds characters a URL cannot carry");
    return false;
  }
  if (HasLineBreakOrNul(settings.userAgent) || HasLineBreakOrNul(settings.caFile) ||
      HasLineBreakOrNul(settings.crlFile)) {
    ReportFailure("HttpsPostRequest", "a web API setting holds a line break");
    return false;
  }

  EasyHandle easy = NewSessionHandle();
  if (!easy) {
    ReportFailure("curl_easy_init", "no handle");
    return false;
  }
  const std::string url = "https://" + hostName + ":" + std::to_string(port) + std::string(path);

  const HeaderList headers = RequestHeaders();
  if (!headers) {
    ReportFailure("curl_slist_append", "out of memory");
    return false;
  }
  Transfer transfer;
  transfer.cancel = cancel;
  // curl writes its message here; the buffer must be CURL_ERROR_SIZE long and must stay alive
  // until perform returns.
  char errorText[CURL_ERROR_SIZE] = {};
  SetRequestOptions(easy.get(), settings, url, body, headers.get());
  if (!SetRevocationOptions(easy.get(), settings)) {
    ReportFailure("curl_easy_setopt", "this curl cannot check revocation as the settings ask");
    return false;
  }
  SetTransferOptions(easy.get(), settings, transfer, errorText);

  const CURLcode result = curl_easy_perform(easy.get());
  if (result != CURLE_OK) {
    std::string detail = "CURLE(" + std::to_string(static_cast<int>(result)) + ") ";
    // This is checked first because the write callback's abort ends with a write error, not with
    // CURLE_ABORTED_BY_CALLBACK.
    if (transfer.tooLarge) {
      detail += "reply larger than " + std::to_string(kMaxWebApiReplyBytes) + " bytes";
    } else if (result == CURLE_ABORTED_BY_CALLBACK) {
      detail += "cancelled";
    } else {
      detail += errorText[0] ? errorText : curl_easy_strerror(result);
    }
    ReportFailure("curl_easy_perform", detail);
    return false;
  }
  reply = std::move(transfer.body);
  return true;
}

void ClearHttpsCookies() {
  EasyHandle easy = NewSessionHandle();
  // The handle shares the process's cookie store, so "ALL" empties that store for every later
  // request.
  if (easy) curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
}
