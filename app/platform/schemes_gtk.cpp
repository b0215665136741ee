// The app:// scheme (the embedded pages, and a test's own pages before them) and the asset:
// scheme (local pictures from inside the asset folder).
#include <libsoup/soup.h>

#include "core/asset_files.hpp"
#include "core/tasks.hpp"
#include "platform/pages.hpp"
#include "platform/shell_gtk.hpp"

namespace app::platform {
namespace {

// Every page is served with this policy; a page may narrow it further with its own meta tag.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost data:; media-src 'self' data: blob:";

// Shown in place of a page that is not part of this build, so that the window still has a
// document (and the native object) instead of an error screen.
constexpr std::string_view kMissingPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Selvane Bible App</title></head>"
    "<body style=\"background:#0f172a\"></body></html>";

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void finish_with_bytes(WebKitURISchemeRequest* request, std::string_view bytes, std::string_view type, int status,
                       bool owned_copy) {
  GInputStream* stream;
  if (owned_copy) {
    stream = g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()), bytes.size(), g_free);
  } else {
    stream = g_memory_input_stream_new_from_data(bytes.data(), bytes.size(), nullptr);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type == "text/html") soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = percent_decode(raw ? raw : "");
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (path.empty()) path = "index.html";
  if (shell->test_pages && path.find("..") == std::string::npos) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents((*shell->test_pages / path).c_str(), &contents, &length, nullptr)) {
      finish_with_bytes(request, std::string_view(contents, length), media_type(path), 200, true);
      g_free(contents);
      return;
    }
  }
  if (auto bytes = page(path)) {
    finish_with_bytes(request, *bytes, media_type(path), 200, false);
  } else if (media_type(path) == "text/html") {
    finish_with_bytes(request, kMissingPage, "text/html", 404, false);
  } else {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  }
}

// Local files for the pages (profile background images), only pictures from inside the asset
// folder and under the size cap. The checks and the open run on a worker; WebKit then reads the
// file stream in chunks on GIO's threads, so a large image never stalls the window thread.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = percent_decode(raw ? raw : "");
  while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(path.begin());
  g_object_ref(request);
  spawn([request, path, root = shell->asset_root] {
    auto file = check_asset(root, path);
    GFileInputStream* stream = nullptr;
    std::string error = file ? "" : file.error();
    if (file) {
      GFile* handle = g_file_new_for_path(file->path.c_str());
      GError* open_error = nullptr;
      stream = g_file_read(handle, nullptr, &open_error);
      g_object_unref(handle);
      if (!stream) {
        error = "The file could not be read.";
        if (open_error) g_error_free(open_error);
      }
    }
    post([request, stream, error, file] {
      if (!stream) {
        finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, error.c_str());
      } else {
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), static_cast<gint64>(file->size));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, file->type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
      }
      g_object_unref(request);
    });
  });
}

}  // namespace app::platform
