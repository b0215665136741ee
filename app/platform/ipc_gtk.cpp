// The native object of every page and the `ipc` command it calls: JSON text in, the
// application's reply out, answered on the main thread.
#include "core/json_text.hpp"
#include "platform/shell_gtk.hpp"

extern "C" {
extern const char selvane_transport_js[];
extern const char selvane_transport_js_end[];
}

namespace app::platform {
namespace {

// The native object of every page (see shell.hpp), from transport.js; its label marker is
// replaced with the window's label as JSON text.
std::string_view transport_script() { return {selvane_transport_js, selvane_transport_js_end}; }

// The reply's error text goes to WebKit as a C string: a NUL would cut it short.
std::string error_text(std::string text) {
  for (std::size_t at; (at = text.find('\0')) != std::string::npos;) text.replace(at, 1, "\xEF\xBF\xBD");
  return text;
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  constexpr const char* kShape = "The ipc command needs a channel name and an argument list.";
  json message;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    // Depth and size are limited before anything copies or prints the value.
    auto parsed = parse_limited(raw ? raw : "null", "The request", kMaxMessageBytes);
    g_free(raw);
    if (!parsed) {
      std::string why = parsed.error().kind == JsonRefusal::Kind::invalid ? kShape : parsed.error().sentence;
      webkit_script_message_reply_return_error_message(reply, why.c_str());
      return TRUE;
    }
    message = std::move(*parsed);
  }
  if (!message.is_object() || !message["channel"].is_string() || !message["args"].is_array()) {
    webkit_script_message_reply_return_error_message(reply, kShape);
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  auto respond = [reply, context](Reply answer) {
    post([reply, context, answer = std::move(answer)] {
      if (answer) {
        std::string text = to_text(*answer);
        JSCValue* result = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(reply, error_text(answer.error()).c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  shell->handlers.ipc(shell->host, w->label, message["channel"].get<std::string>(), std::move(message["args"]),
                      std::move(respond));
  return TRUE;
}

}  // namespace

WebKitUserContentManager* bridge_content(Window& w) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), &w);
  std::string transport(transport_script());
  transport.replace(transport.find("@LABEL@"), 7, to_text(json(w.label)));
  WebKitUserScript* script = webkit_user_script_new(transport.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

}  // namespace app::platform
