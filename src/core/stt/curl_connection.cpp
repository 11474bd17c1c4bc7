#include "core/stt/curl_connection.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "unicode/ascii.h"

namespace sorrelvox {
namespace {

// libcurl's global state is set up once per process, before the first handle,
// whichever thread gets there first.
void ensure_curl_initialized() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw TransportError(TransportFailure::OTHER);
}

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

TransportFailure failure_for(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportFailure::NAME_RESOLUTION;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return TransportFailure::CONNECT_FAILED;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return TransportFailure::CONNECTION_LOST;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return TransportFailure::TLS;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportFailure::PROTOCOL;
    default:
      return TransportFailure::OTHER;
  }
}

// Ends a transfer that has moved no byte for the timeout: the connect, each
// send and each receive get the whole timeout, however long the upload is.
// Also ends it at once when the endpoint's abort is raised.
class StallWatch {
 public:
  StallWatch(std::chrono::milliseconds limit, const TransferAbort* abort)
      : limit_(limit), abort_(abort), last_move_(now()) {}

  static int on_progress(void* self, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total,
                         curl_off_t ul_now) noexcept {
    (void)dl_total;
    (void)ul_total;
    return static_cast<StallWatch*>(self)->check(dl_now, ul_now) ? 0 : 1;
  }

  bool stalled() const noexcept { return stalled_; }

 private:
  using Clock = std::chrono::steady_clock;
  static Clock::time_point now() noexcept { return Clock::now(); }

  bool check(curl_off_t down, curl_off_t up) noexcept {
    if (abort_ != nullptr && abort_->raised()) return false;
    const auto t = now();
    if (down != down_ || up != up_) {
      down_ = down;
      up_ = up;
      last_move_ = t;
      return true;
    }
    stalled_ = t - last_move_ > limit_;
    return !stalled_;
  }

  std::chrono::milliseconds limit_;
  const TransferAbort* abort_;
  Clock::time_point last_move_;
  curl_off_t down_ = 0;
  curl_off_t up_ = 0;
  bool stalled_ = false;
};

// Collects the body up to the cap. Refusing a piece ends the transfer with a
// write error, which leaves the rest of the body unread on the wire.
struct BodySink {
  std::string* body;
  std::size_t cap;
  bool over_cap = false;

  static std::size_t append(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    auto& sink = *static_cast<BodySink*>(self);
    const std::size_t length = size * count;
    try {
      if (length > sink.cap - sink.body->size()) {
        sink.body->append(data, sink.cap - sink.body->size());
        sink.over_cap = true;
        return 0;
      }
      sink.body->append(data, length);
      return length;
    } catch (...) {
      return 0;
    }
  }
};

class CurlConnection final : public HttpConnection {
 public:
  explicit CurlConnection(HttpsEndpoint endpoint) : endpoint_(std::move(endpoint)) {
    validate_endpoint(endpoint_);
    while (endpoint_.base_url.back() == '/')
      endpoint_.base_url.pop_back();
    ensure_curl_initialized();
  }

  // libcurl cannot keep a connection it opened in connect-only mode, so the
  // connection is opened with a bodiless HEAD of the service root, which
  // carries no credentials.
  void connect() override {
    HttpHeaders headers;
    if (!endpoint_.user_agent.empty()) headers.emplace_back("User-Agent", endpoint_.user_agent);
    perform(HttpRequest{HttpMethod::HEAD, "/", std::move(headers), {}});
  }

  HttpResponse perform(const HttpRequest& request) override {
    if (endpoint_.abort && endpoint_.abort->raised()) throw TransportError(TransportFailure::OTHER);
    HeaderList headers = header_list(request.headers);
    CURL* curl = handle();
    // Reset clears the previous request's options but keeps the live
    // connection, which is the whole point of holding on to the handle.
    curl_easy_reset(curl);

    HttpResponse response;
    StallWatch watch(timeout(), endpoint_.abort.get());
    const std::string url = endpoint_.base_url + request.path;
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout().count()));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &StallWatch::on_progress);
    set(CURLOPT_XFERINFODATA, &watch);
    apply_tls();
    set(CURLOPT_HTTPHEADER, headers.get());
    BodySink sink{&response.body, endpoint_.max_body_bytes};
    set(CURLOPT_WRITEFUNCTION, &BodySink::append);
    set(CURLOPT_WRITEDATA, &sink);
    apply_method(request);

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_WRITE_ERROR && sink.over_cap) return cut_short(std::move(response));
    if (code != CURLE_OK) {
      // libcurl replaces a kept-alive connection it finds dead, and resends
      // once on a fresh one when a reused connection closed before any byte
      // of the answer; either way the failure then came from a new one.
      long opened = 0;
      curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
      const bool stalled = code == CURLE_ABORTED_BY_CALLBACK && watch.stalled();
      throw TransportError(stalled ? TransportFailure::TIMEOUT : failure_for(code), opened > 0);
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.headers = received_headers(curl);
    return response;
  }

  void close() override { handle_.reset(); }

 private:
  // The status and headers of an answer whose body ran past the cap. The
  // unread rest would be taken for the next answer, so the connection goes.
  HttpResponse cut_short(HttpResponse response) {
    long status = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.headers = received_headers(handle_.get());
    response.complete = false;
    handle_.reset();
    return response;
  }

  std::chrono::milliseconds timeout() const {
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(endpoint_.timeout_s * 1000)));
  }

  CURL* handle() {
    if (!handle_) {
      handle_.reset(curl_easy_init());
      if (!handle_) throw TransportError(TransportFailure::OTHER);
    }
    return handle_.get();
  }

  template <typename Value>
  void set(CURLoption option, Value value) {
    if (curl_easy_setopt(handle_.get(), option, value) != CURLE_OK) {
      throw TransportError(TransportFailure::OTHER);
    }
  }

  void apply_tls() {
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (endpoint_.ca_bundle) {
      // libcurl keeps its own copy of every string option.
      set(CURLOPT_CAINFO, endpoint_.ca_bundle->string().c_str());
      // Only the given bundle: no fallback to the system's certificate folder.
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
  }

  void apply_method(const HttpRequest& request) {
    switch (request.method) {
      case HttpMethod::GET:
        set(CURLOPT_HTTPGET, 1L);
        break;
      case HttpMethod::HEAD:
        set(CURLOPT_NOBODY, 1L);
        break;
      case HttpMethod::POST:
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
        break;
    }
  }

  // Header lines exactly as given, plus what the client itself owns: an
  // identity Accept-Encoding, and no "Expect: 100-continue" round trip.
  static HeaderList header_list(const HttpHeaders& headers) {
    HeaderList list;
    auto add = [&list](const std::string& line) {
      curl_slist* grown = curl_slist_append(list.get(), line.c_str());
      if (grown == nullptr) throw std::bad_alloc();
      (void)list.release();
      list.reset(grown);
    };
    for (const auto& [name, value] : headers) {
      check_header_name(name);
      const std::string bytes = encode_header_value(value);
      // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
      add(bytes.empty() ? name + ";" : name + ": " + bytes);
    }
    add("Accept-Encoding: identity");
    add("Expect:");
    return list;
  }

  static HttpHeaders received_headers(CURL* curl) {
    HttpHeaders out;
    curl_header* previous = nullptr;
    while (curl_header* h = curl_easy_nextheader(curl, CURLH_HEADER, -1, previous)) {
      out.emplace_back(h->name, h->value);
      previous = h;
    }
    return out;
  }

  HttpsEndpoint endpoint_;
  EasyHandle handle_;
};

}  // namespace

std::unique_ptr<HttpConnection> make_curl_connection(const HttpsEndpoint& endpoint) {
  return std::make_unique<CurlConnection>(endpoint);
}

}  // namespace sorrelvox
