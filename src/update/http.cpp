/*
 * Get runs one blocking libcurl transfer per call. The handle is freed on every return, and the
 * body grows through a capped write callback. The status is read only after a complete transfer,
 * so a failed transfer never yields a Response.
 */
#include "update/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/format.h"

namespace tessaro::update {
namespace {

struct Sink {
  std::string* body;
  size_t max;
  bool too_large = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // The total is checked before appending, so the body never exceeds max: with max 10, 8 bytes
  // held and a 4-byte chunk, 12 > 10 sets too_large and nothing is appended.
  if (sink->body->size() + n > sink->max) {
    sink->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

void globalInit() {
  static std::once_flag once;
  // call_once runs the global setup exactly once, before the first handle, however many threads
  // call Get.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

base::Result<Response> Get(const std::string& url, const HTTPOptions& opts) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return base::Fail(base::New("cannot start an HTTP request"));
  Response resp;
  Sink sink{&resp.body, opts.max_body};
  char detail[CURL_ERROR_SIZE] = "";
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!opts.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, opts.ca_file.c_str());
  if (opts.proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, opts.proxy->c_str());
    // ProxyFor has already applied NO_PROXY, so an empty exception list makes libcurl send every
    // host through the chosen proxy.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, opts.connect_timeout_seconds);
  // A limit of 1 byte per second aborts a transfer only when it moves nothing for stall_seconds;
  // any progress keeps it going.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, opts.stall_seconds);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts.max_body));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tessaro");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  CURLcode rc = curl_easy_perform(c);
  // The callback's refusal and libcurl's own size check on an announced length give the same
  // message.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return base::Fail(base::Errorf("response body larger than %d bytes", opts.max_body));
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (detail[0] != '\0') text += std::string(" (") + detail + ")";
    return base::Fail(base::New(text));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  return resp;
}

base::Error CheckStatus(const Response& r) {
  if (r.status == 200) return {};
  return base::Errorf("unexpected HTTP status %d", r.status);
}

}  // namespace tessaro::update
