#include "core/stt/winhttp_connection.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "log/log.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox {
namespace {

using platform::win32::widen;

struct InternetCloser {
  void operator()(void* handle) const noexcept { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// WinHTTP's own codes, and the socket codes it lets through (Wine does).
TransportFailure failure_for(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT:
      return TransportFailure::TIMEOUT;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return TransportFailure::NAME_RESOLUTION;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return TransportFailure::CONNECT_FAILED;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    // What WinHTTP reports when the server closes the connection without a
    // byte of answer (libcurl's "got nothing"): a dropped connection is far
    // likelier than a service that answers garbage over TLS.
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return TransportFailure::CONNECTION_LOST;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:  // what Wine reports for an unknown CA
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
    case ERROR_WINHTTP_SECURE_FAILURE_PROXY:
      return TransportFailure::TLS;
    case ERROR_WINHTTP_INVALID_HEADER:
    case ERROR_WINHTTP_REDIRECT_FAILED:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_HTTP_PROTOCOL_MISMATCH:
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return TransportFailure::PROTOCOL;
    default:
      return TransportFailure::OTHER;
  }
}

// Where the endpoint's address points, split as WinHTTP wants it.
struct Target {
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring path_prefix;  // without a trailing slash
};

Target parse_target(const std::string& base_url) {
  const std::wstring url = widen(base_url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
    throw std::invalid_argument("the service address must be an https:// address");
  }
  if (parts.dwExtraInfoLength != 0) {
    throw std::invalid_argument("the service address must not carry a query");
  }
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path_prefix.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  while (!target.path_prefix.empty() && target.path_prefix.back() == L'/')
    target.path_prefix.pop_back();
  return target;
}

// ISO-8859-1 bytes as the UTF-16 code units WinHTTP takes for header text.
std::wstring latin1_wide(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes)
    out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

// Header text as the bytes that came over the wire (WinHTTP widened each).
std::string wide_latin1(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text)
    out += c < 0x100 ? static_cast<char>(c) : '?';
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// "HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\n" without the status line.
HttpHeaders parse_headers(std::wstring_view raw) {
  HttpHeaders out;
  const std::string text = wide_latin1(raw);
  std::size_t start = text.find('\n');
  while (start != std::string::npos && start + 1 < text.size()) {
    const std::size_t end = text.find('\n', start + 1);
    const std::string_view line = trimmed(std::string_view(text).substr(
        start + 1, (end == std::string::npos ? text.size() : end) - start - 1));
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      out.emplace_back(std::string(trimmed(line.substr(0, colon))),
                       std::string(trimmed(line.substr(colon + 1))));
    }
    start = end;
  }
  return out;
}

// Ends the blocking WinHTTP calls on one request once the endpoint's abort
// is raised: closing a request handle is WinHTTP's way to cancel what is
// pending on it. The abort has no signal of its own, so it is looked at
// every 50 ms, which the within-a-second promise allows.
class AbortWatch {
 public:
  AbortWatch(const TransferAbort* abort, HINTERNET request) : request_(request) {
    if (abort == nullptr) return;
    watcher_ = std::thread([this, abort] {
      log::set_thread_name("sorrelvox-stt-abort");
      std::unique_lock lock(mutex_);
      while (!done_) {
        if (abort->raised()) {
          WinHttpCloseHandle(request_);
          closed_ = true;
          return;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(50));
      }
    });
  }
  AbortWatch(const AbortWatch&) = delete;
  AbortWatch& operator=(const AbortWatch&) = delete;
  ~AbortWatch() { stop(); }

  // Stops watching; true when the abort closed the request handle already.
  bool stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    return closed_;
  }

 private:
  HINTERNET request_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool closed_ = false;
  std::thread watcher_;
};

const wchar_t* verb_of(HttpMethod method) {
  switch (method) {
    case HttpMethod::GET:
      return L"GET";
    case HttpMethod::HEAD:
      return L"HEAD";
    case HttpMethod::POST:
      return L"POST";
  }
  return L"GET";
}

class WinHttpConnection final : public HttpConnection {
 public:
  explicit WinHttpConnection(HttpsEndpoint endpoint) : endpoint_(std::move(endpoint)) {
    validate_endpoint(endpoint_);
    if (endpoint_.ca_bundle) {
      throw std::invalid_argument("WinHTTP trusts the Windows certificate store only");
    }
    target_ = parse_target(endpoint_.base_url);
  }

  // Opens the session's connection with a bodiless HEAD of the service root,
  // which carries no credentials, as the libcurl client does.
  void connect() override {
    HttpHeaders headers;
    if (!endpoint_.user_agent.empty()) headers.emplace_back("User-Agent", endpoint_.user_agent);
    perform(HttpRequest{HttpMethod::HEAD, "/", std::move(headers), {}});
  }

  HttpResponse perform(const HttpRequest& request) override {
    // After the abort no new transfer starts; one under way is cancelled.
    if (endpoint_.abort && endpoint_.abort->raised()) throw TransportError(TransportFailure::OTHER);
    const std::wstring headers = header_block(request.headers);
    if (request.body.size() > MAXDWORD) throw RequestRefused();
    // A session that has answered before may be reusing its kept-alive
    // socket; one that has not opened its connection for this request.
    const bool fresh = !answered_;
    try {
      HttpResponse response = exchange(request, headers);
      answered_ = true;
      // The unread rest of a cut-short body would be taken for the next
      // answer: the connection goes.
      if (!response.complete) close();
      return response;
    } catch (const TransportError& error) {
      close();
      throw TransportError(error.kind(), fresh);
    }
  }

  void close() override {
    connect_.reset();
    session_.reset();
    answered_ = false;
  }

 private:
  [[noreturn]] static void fail() { throw TransportError(failure_for(GetLastError())); }

  int timeout_ms() const {
    const double ms = std::ceil(endpoint_.timeout_s * 1000);
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

  void open_session() {
    if (connect_) return;
    const std::wstring agent = widen(endpoint_.user_agent);
    const wchar_t* agent_text = agent.empty() ? nullptr : agent.c_str();
    // The automatic proxy (the user's settings and WPAD) exists from
    // Windows 8.1 on; older systems take the configured proxy.
    InternetHandle session(WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      session.reset(WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) fail();
    const int ms = timeout_ms();
    if (!WinHttpSetTimeouts(session.get(), ms, ms, ms, ms)) fail();
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols)) {
      // Systems without TLS 1.3 refuse the whole set.
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                       sizeof protocols);
    }
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
      fail();
    }
    InternetHandle connection(WinHttpConnect(session.get(), target_.host.c_str(), target_.port, 0));
    if (!connection) fail();
    session_ = std::move(session);
    connect_ = std::move(connection);
  }

  // Header lines exactly as given, plus what the client itself owns: an
  // identity Accept-Encoding, as the libcurl client sends.
  static std::wstring header_block(const HttpHeaders& headers) {
    std::wstring block;
    for (const auto& [name, value] : headers) {
      check_header_name(name);
      block += latin1_wide(name) + L": " + latin1_wide(encode_header_value(value)) + L"\r\n";
    }
    block += L"Accept-Encoding: identity\r\n";
    return block;
  }

  HttpResponse exchange(const HttpRequest& request, const std::wstring& headers) {
    open_session();
    const std::wstring path = target_.path_prefix + widen(request.path);
    InternetHandle handle(WinHttpOpenRequest(connect_.get(), verb_of(request.method), path.c_str(),
                                             nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!handle) fail();
    // No redirect, cookie or authentication handling of its own: every
    // status goes back to the caller as it came.
    DWORD features =
        WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features,
                          sizeof features)) {
      fail();
    }
    // Waiting for the answer's headers has a timeout of its own, which the
    // session's receive timeout does not set.
    DWORD answer_ms = static_cast<DWORD>(timeout_ms());
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer_ms,
                          sizeof answer_ms)) {
      fail();
    }
    if (!WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      throw RequestRefused();
    }
    AbortWatch watch(endpoint_.abort.get(), handle.get());
    try {
      HttpResponse response = answer_of(handle.get(), request, endpoint_.max_body_bytes);
      if (watch.stop()) aborted(handle);
      return response;
    } catch (const TransportError&) {
      if (watch.stop()) aborted(handle);
      throw;
    }
  }

  // The abort closed the handle under the call: it is not closed again, and
  // the transfer ends as the libcurl client's does.
  [[noreturn]] static void aborted(InternetHandle& handle) {
    (void)handle.release();
    throw TransportError(TransportFailure::OTHER);
  }

  static HttpResponse answer_of(HINTERNET handle, const HttpRequest& request, std::size_t cap) {
    send(handle, request.body);
    if (!WinHttpReceiveResponse(handle, nullptr)) fail();

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      fail();
    }
    response.status = static_cast<int>(status);
    response.headers = received_headers(handle);
    // Read to the end also for HEAD: only then does WinHTTP keep the
    // connection for the next request.
    read_body(handle, cap, response);
    return response;
  }

  static void send(HINTERNET handle, const std::string& body) {
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    const auto length = static_cast<DWORD>(body.size());
    // WinHTTP asks for a second send when it must start over (a proxy's or
    // server's demand); once is enough.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0)) {
        return;
      }
      if (GetLastError() != ERROR_WINHTTP_RESEND_REQUEST) break;
    }
    fail();
  }

  static HttpHeaders received_headers(HINTERNET handle) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
    std::wstring raw(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
      fail();
    }
    raw.resize(bytes / sizeof(wchar_t));
    return parse_headers(raw);
  }

  // The whole body: the connection goes back to the pool only when nothing
  // of this answer is left on it.
  // Up to `cap` bytes: a body that runs past it is not read on, and the
  // answer is marked incomplete.
  static void read_body(HINTERNET handle, std::size_t cap, HttpResponse& response) {
    char chunk[16384];
    while (true) {
      DWORD read = 0;
      if (!WinHttpReadData(handle, chunk, sizeof chunk, &read)) fail();
      if (read == 0) return;
      const std::size_t room = cap - response.body.size();
      if (read > room) {
        response.body.append(chunk, room);
        response.complete = false;
        return;
      }
      response.body.append(chunk, read);
    }
  }

  HttpsEndpoint endpoint_;
  Target target_;
  InternetHandle session_;
  InternetHandle connect_;
  bool answered_ = false;
};

}  // namespace

std::unique_ptr<HttpConnection> make_winhttp_connection(const HttpsEndpoint& endpoint) {
  return std::make_unique<WinHttpConnection>(endpoint);
}

}  // namespace sorrelvox
