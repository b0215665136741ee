// The native object of every page and the `ipc` command it calls: JSON text in, the
// application's reply out, answered on the main thread.
#include "core/json_text.hpp"
#include "platform/shell_gtk.hpp"

namespace app::platform {
namespace {

// The native object of every page (see shell.hpp). @LABEL@ is the window's label as JSON text.
constexpr std::string_view kTransport = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const listeners = new Map();
  let next = 1;
  const native = {
    label: @LABEL@,
    invoke(channel, args) {
      if (!handler) return Promise.reject(new Error('The native bridge is not available.'));
      // JSON text both ways: WebKit's own value conversion does not keep the order of object keys.
      let message;
      try {
        message = JSON.stringify({ channel: String(channel), args: Array.isArray(args) ? args : [] });
      } catch (error) {
        return Promise.reject(error);
      }
      return handler.postMessage(message).then((text) => JSON.parse(text));
    },
    listen(event, callback) {
      const id = next++;
      listeners.set(id, { event: String(event), callback });
      return Promise.resolve(id);
    },
    unlisten(id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    assetUrl(path) {
      return 'asset://localhost/' + encodeURIComponent(String(path));
    },
  };
  Object.defineProperty(native, '_emit', {
    value(event, payload) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        try { entry.callback(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, '__selvane__', { value: Object.freeze(native), configurable: false });
})();)JS";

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
  std::string transport(kTransport);
  transport.replace(transport.find("@LABEL@"), 7, to_text(json(w.label)));
  WebKitUserScript* script = webkit_user_script_new(transport.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

}  // namespace app::platform
