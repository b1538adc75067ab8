// A small stand-in for the Drive API on 127.0.0.1 for the Drive tests, on the tests' small
// HTTP server (one request per connection). It keeps files (folders and packed replays)
// in memory, answers listing, folder creation, multipart upload, download and trash, checks
// the bearer token, logs every request, and lets a test replace any answer through `hook`.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_http.h"

namespace qel::drive::test {

using nlohmann::json;

// One logged request, parsed once so hooks and tests can match on method, path, decoded query and
// headers.
struct HttpRequest {
  std::string method, target, path, body;
  std::map<std::string, std::string> query;    // decoded
  std::map<std::string, std::string> headers;  // lower-cased names
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

// Record for both folders created by POST and replays added by tests or uploads; a trashed file
// stays in the list but drops out of listings.
struct StoredFile {
  std::string id, name, mime, created;
  json app_properties = json::object();
  json meta = json::object();  // the metadata as sent
  std::string content;
  bool trashed = false;
};

// Decodes %XX and '+': "a%3Db+c" gives "a=b c"; a '%' with fewer than two characters after it is
// kept as it is.
inline std::string url_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

class FakeDrive {
 public:
  // Requests whose authorization header is not "Bearer " plus this token get 401, unless hook
  // answers first.
  std::string token = "test-token";
  // Runs for every request after it is logged; an answer it returns replaces the normal one, token
  // check included.
  std::function<std::optional<HttpAnswer>(const HttpRequest&)> hook;

  FakeDrive() {
    server_.on([this](const qel::test::FakeRequest& q) { return handle(q); });
  }

  std::string host() const { return server_.base(); }

  // Returns a copy taken under the lock, so tests can read it while the server thread is still
  // answering.
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::size_t count(const std::string& method) {
    std::lock_guard lock(mutex_);
    return std::ranges::count(log_, method, &HttpRequest::method);
  }
  std::vector<StoredFile> files() {
    std::lock_guard lock(mutex_);
    return files_;
  }
  // A packed replay as other programs leave it; newer ones get later creation times.
  std::string add_replay_file(const std::string& name, const std::string& content, json props) {
    std::lock_guard lock(mutex_);
    StoredFile f;
    f.id = "f" + std::to_string(++next_id_);
    f.name = name;
    f.mime = "application/gzip";
    f.created = created(next_id_);
    f.app_properties = std::move(props);
    f.content = content;
    files_.push_back(f);
    return f.id;
  }

 private:
  std::mutex mutex_;
  std::vector<HttpRequest> log_;
  std::vector<StoredFile> files_;
  int next_id_ = 0;

  // n is the microsecond field padded to six digits, so string order follows the counter: n=7
  // gives ...000007Z, sorting after ...000006Z.
  static std::string created(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-01-01T00:00:00.%06dZ", n);
    return buf;
  }

  static HttpRequest request_of(const qel::test::FakeRequest& q) {
    HttpRequest r;
    r.method = q.method;
    r.target = q.target;
    r.path = q.path();
    r.body = q.body;
    for (const auto& [name, value] : q.headers) r.headers[name] = value;
    // Splits the query at '&' and '='; pairs without '=' are dropped, only values are decoded, and
    // a later repeat of a name overwrites the earlier one.
    if (auto at = q.target.find('?'); at != std::string::npos) {
      std::string rest = q.target.substr(at + 1);
      std::size_t p = 0;
      while (p <= rest.size()) {
        std::size_t amp = rest.find('&', p);
        if (amp == std::string::npos) amp = rest.size();
        std::string kv = rest.substr(p, amp - p);
        auto eq = kv.find('=');
        if (eq != std::string::npos) r.query[kv.substr(0, eq)] = url_decode(kv.substr(eq + 1));
        p = amp + 1;
      }
    }
    return r;
  }

  qel::test::FakeResponse handle(const qel::test::FakeRequest& q) {
    HttpRequest r = request_of(q);
    {
      // The request is logged before hook runs, so requests() shows it even when the hook replaced
      // its answer.
      std::lock_guard lock(mutex_);
      log_.push_back(r);
    }
    HttpAnswer a;
    // The hook runs outside the lock, so it may call requests() or count() without deadlocking.
    std::optional<HttpAnswer> hooked = hook ? hook(r) : std::nullopt;
    if (hooked) a = *hooked;
    else if (r.headers["authorization"] != "Bearer " + token) a = {401, R"({"error":"auth"})"};
    else a = answer(r);
    qel::test::FakeResponse out(a.status, a.body);
    out.content_type = a.type;
    return out;
  }

  // The lock is held for the whole answer because it reads and changes files_; list and upload
  // take no lock of their own and rely on this one.
  HttpAnswer answer(HttpRequest r) {
    std::lock_guard lock(mutex_);
    const std::string api = "/drive/v3/files";
    if (r.method == "GET" && r.path == api) return list(r);
    if (r.method == "POST" && r.path == api) {
      json meta = json::parse(r.body);
      StoredFile f;
      f.id = "d" + std::to_string(++next_id_);
      f.name = meta.value("name", "");
      f.mime = meta.value("mimeType", "");
      f.app_properties = meta.value("appProperties", json::object());
      f.meta = meta;
      f.created = created(next_id_);
      files_.push_back(f);
      return {200, json{{"id", f.id}}.dump()};
    }
    if (r.method == "POST" && r.path == "/upload/drive/v3/files") return upload(r);
    if (r.path.starts_with(api + "/")) {
      // The id after the slash is URL-decoded; an unknown id answers 404 for any method.
      std::string id = url_decode(r.path.substr(api.size() + 1));
      auto it = std::ranges::find(files_, id, &StoredFile::id);
      if (it == files_.end()) return {404, "{}"};
      // Only GET with alt=media returns the content; a trashed file can still be downloaded by id.
      if (r.method == "GET" && r.query["alt"] == "media") return {200, it->content, "application/octet-stream"};
      // Only a body equal to exactly {"trashed":true} trashes the file; any other PATCH falls
      // through to 400.
      if (r.method == "PATCH" && json::parse(r.body) == json{{"trashed", true}}) {
        it->trashed = true;
        return {200, json{{"id", id}}.dump()};
      }
    }
    return {400, "{}"};
  }

  // A query containing value='folder' lists files tagged qel=folder with the folder MIME type; any
  // other query lists files tagged rep1; trashed files are skipped in both.
  HttpAnswer list(HttpRequest r) {
    const std::string q = r.query["q"];
    const bool folders = q.find("value='folder'") != std::string::npos;
    std::vector<const StoredFile*> hits;
    for (const auto& f : files_) {
      if (f.trashed) continue;
      const std::string tag = f.app_properties.value("qel", "");
      if (folders ? (tag == "folder" && f.mime == "application/vnd.google-apps.folder") : tag == "rep1")
        hits.push_back(&f);
    }
    // Newest first by creation time; the sort is stable, so equal times keep insertion order.
    std::ranges::stable_sort(hits, [](auto* a, auto* b) { return a->created > b->created; });
    const std::size_t size = r.query.contains("pageSize") ? std::stoul(r.query["pageSize"]) : 100;
    // pageToken is 'p' plus the start index and the page size defaults to 100. With 250 replays
    // and pageSize 100, pages start at 0, 100 and 200, and the third has no token since 300 is not
    // below 250.
    const std::size_t from = r.query.contains("pageToken") ? std::stoul(r.query["pageToken"].substr(1)) : 0;
    json files = json::array();
    for (std::size_t i = from; i < hits.size() && i < from + size; ++i) {
      const StoredFile& f = *hits[i];
      files.push_back({{"id", f.id},
                       {"name", f.name},
                       {"size", std::to_string(f.content.size())},
                       {"createdTime", f.created},
                       {"appProperties", f.app_properties}});
    }
    json page = {{"files", files}};
    // Folder listings never carry a next-page token, so callers see at most one page of folders.
    if (from + size < hits.size() && !folders) page["nextPageToken"] = "p" + std::to_string(from + size);
    return {200, page.dump()};
  }

  // Accepts only this exact multipart form: JSON part first with its charset header, gzip part
  // second, closing boundary at the very end; the boundary is whatever follows "boundary=" in
  // Content-Type.
  HttpAnswer upload(const HttpRequest& r) {
    const std::string type = r.headers.at("content-type");
    const std::string b = type.substr(type.find("boundary=") + 9);
    const std::string first = "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    const std::string second = "\r\n--" + b + "\r\nContent-Type: application/gzip\r\n\r\n";
    const std::string end = "\r\n--" + b + "--";
    if (!r.body.starts_with(first) || !r.body.ends_with(end)) return {400, "{}"};
    const std::size_t mid = r.body.find(second);
    if (mid == std::string::npos) return {400, "{}"};
    json meta = json::parse(r.body.substr(first.size(), mid - first.size()));
    StoredFile f;
    f.id = "u" + std::to_string(++next_id_);
    f.name = meta.value("name", "");
    f.mime = meta.value("mimeType", "");
    f.app_properties = meta.value("appProperties", json::object());
    f.meta = meta;
    // Keeps the metadata part's exact text, so tests can check its bytes and not just the parsed
    // value.
    f.meta["_raw"] = r.body.substr(first.size(), mid - first.size());
    f.created = created(next_id_);
    const std::size_t start = mid + second.size();
    // The content is everything between the gzip part's header and the closing boundary.
    f.content = r.body.substr(start, r.body.size() - end.size() - start);
    files_.push_back(f);
    return {200, json{{"id", f.id}}.dump()};
  }

  qel::test::FakeServer server_;  // last: stops before the state its handler reads goes away
};

}  // namespace qel::drive::test
