#include "framework/updater/http.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include <curl/curl.h>
#include <sys/mman.h>

#ifndef MEKADO_UPDATER_MAX_ARCHIVE_BYTES
#define MEKADO_UPDATER_MAX_ARCHIVE_BYTES (1ULL << 30)
#endif
#ifndef MEKADO_UPDATER_EXTRA_CA
#define MEKADO_UPDATER_EXTRA_CA ""
#endif
#ifndef MEKADO_FRAMEWORK_VERSION
#define MEKADO_FRAMEWORK_VERSION "0"
#endif

namespace mekado::fw::updater {

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Where Debian's OpenSSL keeps the system store; used when libcurl was built without a default bundle.
constexpr const char* fallback_ca_bundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr long max_redirects = 10;
constexpr long receive_buffer_bytes = 512 * 1024;

bool global_init() {
  // curl_global_init is not safe to race with itself, and every thread may be the first to ask.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// The trust store libcurl was built with, named explicitly: left unset, a build that falls back to
// OpenSSL's default paths would let SSL_CERT_FILE and SSL_CERT_DIR choose what the updater trusts.
std::string system_ca_bundle() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->cainfo != nullptr && *info->cainfo != '\0') return info->cainfo;
  return fallback_ca_bundle;
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read the CA file " + path);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("cannot read the CA file " + path);
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A header line from the caller must stay one header line: a CR or LF in it would let a value smuggle in
// headers or a second request.
bool header_is_clean(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') return false;
  }
  for (const char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Only a plain decimal number above zero is a usable size; anything else counts as no size.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// Filling hundreds of MiB page by page costs a fault for every 4 KiB, as much time as the copying itself;
// huge pages, where the system grants them, cut that to one fault per 2 MiB. Only a hint.
void advise_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

// "HTTP/1.1 404 Not Found", "HTTP/2 200": the three digits after the first space.
long parse_status(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  const auto [end, error] = std::from_chars(line.data() + space + 1, line.data() + space + 4, status);
  return error == std::errc{} && end == line.data() + space + 4 ? status : 0;
}

struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  std::optional<std::uint64_t> length;  // of the response whose headers came last
  long status = 0;                      // the same
  bool over_cap = false;
  bool out_of_memory = false;
  std::exception_ptr failure;  // thrown by the caller's callback; rethrown once libcurl has returned
};

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each response of a redirect chain starts with a status line; only the last one's length holds.
  if (line.starts_with("HTTP/")) {
    transfer.length.reset();
    transfer.status = parse_status(line);
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    if (iequals(line.substr(0, colon), "content-length"))
      transfer.length = parse_length(line.substr(colon + 1));
  }
  return size * count;
}

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  auto& body = transfer.response.body;
  const std::uint64_t cap = transfer.request->max_body_bytes;
  if (cap != 0 && (body.size() > cap || length > cap - body.size())) {
    transfer.over_cap = true;
    return CURL_WRITEFUNC_ERROR;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  try {
    if (transfer.request->on_chunk && transfer.status >= 200 && transfer.status <= 299) {
      transfer.request->on_chunk({bytes, length}, transfer.length);
    }
  } catch (...) {
    transfer.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  // Growing by doubling would hold the old and the new buffer at once: about three times an archive's
  // size at the peak. The announced size, within the cap, is reserved once instead.
  if (body.empty() && transfer.length) {
    const std::uint64_t want = cap != 0 ? std::min(*transfer.length, cap) : *transfer.length;
    try {
      body.reserve(static_cast<std::size_t>(want));
      advise_huge_pages(body.data(), body.capacity());
    } catch (...) {
      // An absurd announcement: grow as the bytes come instead.
    }
  }
  try {
    body.insert(body.end(), bytes, bytes + length);
  } catch (...) {
    transfer.out_of_memory = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

std::string default_user_agent() { return std::string("mekado-updater/") + MEKADO_FRAMEWORK_VERSION; }

}  // namespace

Transport default_transport() {
  Transport transport;
  transport.extra_ca_file = MEKADO_UPDATER_EXTRA_CA;
  transport.max_archive_bytes = MEKADO_UPDATER_MAX_ARCHIVE_BYTES;
  return transport;
}

Result<HttpResponse> http_get(const HttpRequest& request, const Transport& transport) {
  if (!global_init()) return fail("the HTTP client could not be initialised");
  EasyPtr easy(curl_easy_init());
  if (!easy) return fail("the HTTP client could not be initialised");
  CURL* const handle = easy.get();

  SlistPtr headers;
  for (const auto& [name, value] : request.headers) {
    if (!header_is_clean(name, value)) return fail("invalid request header: " + name);
    // "Name:" would make libcurl drop the header; "Name;" sends it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return fail("out of memory for the request headers");
    static_cast<void>(headers.release());
    headers.reset(grown);
  }

  const std::string ca_bundle = system_ca_bundle();
  // libcurl takes a CA blob instead of its CA file, not besides it, so the extra CA travels in one blob
  // with the system store. Without a readable system store the extra CA is all there is to trust.
  std::string trusted;
  if (!transport.extra_ca_file.empty()) {
    auto extra = read_file(transport.extra_ca_file);
    if (!extra) return fail(extra.error());
    if (auto system = read_file(ca_bundle)) trusted = std::move(*system) + "\n";
    trusted += *extra;
  }
  const std::string user_agent = transport.user_agent.empty() ? default_user_agent() : transport.user_agent;

  Transfer transfer;
  transfer.request = &request;
  char error_text[CURL_ERROR_SIZE] = {};

  CURLcode setup = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, max_redirects);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CAINFO, ca_bundle.c_str());
  if (!trusted.empty()) {
    curl_blob blob{trusted.data(), trusted.size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
  }
  set(CURLOPT_NOSIGNAL, 1L);
  // With libcurl's 16 KiB default, an archive of hundreds of MiB costs a callback and a read for every
  // TLS record or so; the curl tool reads in large pieces, and so do we.
  set(CURLOPT_BUFFERSIZE, receive_buffer_bytes);
  set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(transport.connect_timeout.count()));
  set(CURLOPT_TIMEOUT, 0L);
  // A body may be slow; one that stops moving is given up.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(transport.stall_timeout.count()));
  set(CURLOPT_USERAGENT, user_agent.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  if (request.max_body_bytes != 0) {
    // Refuses a body that announces itself too big before any of it arrives; the write callback
    // catches the rest.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
  }
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_ERRORBUFFER, error_text);
  if (setup != CURLE_OK) {
    return fail(std::string("the HTTP client refused an option: ") + curl_easy_strerror(setup));
  }

  const CURLcode result = curl_easy_perform(handle);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (transfer.over_cap || result == CURLE_FILESIZE_EXCEEDED) {
    return fail("request to " + request.url + " failed: the response body exceeds the limit of " +
                std::to_string(request.max_body_bytes) + " bytes");
  }
  if (transfer.out_of_memory)
    return fail("request to " + request.url + " failed: out of memory for the body");
  if (result != CURLE_OK) {
    return fail("request to " + request.url +
                " failed: " + (error_text[0] != '\0' ? error_text : curl_easy_strerror(result)));
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  transfer.response.content_length = transfer.length;
  return std::move(transfer.response);
}

}  // namespace mekado::fw::updater
