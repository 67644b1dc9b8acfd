// The page-side object window.__QUILLORA_HOST__: a document-start user script
// that the host gives to pages of its own origin only. It talks to the host
// through the "quillora" script message handler (one message per call: the
// command's name as a JSON string followed by the arguments' JSON text; one
// JSON text back: {"ok": value} or {"err": value}).

#include <string>

#include "common/json.hpp"
#include "framework/app.hpp"

namespace quillora::framework {
namespace {

constexpr const char* kShim = R"JS((function () {
  'use strict';
  if (location.protocol !== 'app:' || location.host !== 'localhost') return;
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quillora;
  var logChannel = handlers && handlers.quillora_log;
  if (!channel || window.__QUILLORA_HOST__) return;
  var post = channel.postMessage.bind(channel);
  var postLog = logChannel ? logChannel.postMessage.bind(logChannel) : function () {};
  var stringify = JSON.stringify, parse = JSON.parse;
  var LABEL = __LABEL__;
  // Commands sent as binary ipc:// requests: command → key of its byte array
  // ("" when only its answer carries bytes).
  var BINARY = __BINARY__;

  function text(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.name + ': ' + value.message + (value.stack ? '\n' + value.stack : '');
    try { var s = stringify(value); return s === undefined ? String(value) : s; } catch (e) { return String(value); }
  }
  function log(level, parts) {
    try { postLog(stringify({ level: level, message: parts.map(text).join(' ') })); } catch (e) { /* nothing to do */ }
  }

  function settle(answer) {
    if (Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
    throw answer.err;
  }

  // The byte array as raw bytes, or null when some value is not a byte (the
  // JSON path then answers with the exact argument error).
  function rawBytes(list) {
    if (!Array.isArray(list)) return null;
    var out = new Uint8Array(list.length);
    for (var i = 0; i < list.length; i++) {
      var v = list[i];
      if (typeof v !== 'number' || !(v >= 0 && v <= 255) || v % 1 !== 0) return null;
      out[i] = v;
    }
    return out;
  }

  // Body: the arguments' JSON (the byte array as []), a line feed, the raw
  // bytes. Answer: {"ok"|"err": ...} JSON, a line feed, and raw bytes for the
  // key named by "binary". Null when the call cannot go this way.
  function invokeBinary(command, args, key) {
    if (args === null || typeof args !== 'object' || Array.isArray(args)) return null;
    var rest = {}, tail = new Uint8Array(0);
    Object.keys(args).forEach(function (k) { rest[k] = args[k]; });
    if (key && Object.prototype.hasOwnProperty.call(args, key)) {
      tail = rawBytes(args[key]);
      if (!tail) return null;
      rest[key] = [];
    }
    var text;
    try { text = stringify(rest); } catch (e) { return null; }
    // One buffer: the host cannot read a body made of blob parts.
    var head = new TextEncoder().encode(text + '\n');
    var body = new Uint8Array(head.length + tail.length);
    body.set(head, 0);
    body.set(tail, head.length);
    return fetch('ipc://localhost/' + encodeURIComponent(command), { method: 'POST', body: body }).then(function (response) { return response.arrayBuffer(); }).then(function (buffer) {
      var all = new Uint8Array(buffer);
      var line = all.indexOf(10);
      var answer = parse(new TextDecoder().decode(all.subarray(0, line < 0 ? all.length : line)));
      if (typeof answer.binary === 'string' && answer.ok && typeof answer.ok === 'object')
        answer.ok[answer.binary] = Array.from(all.subarray(line + 1));
      return answer;
    });
  }

  function invoke(command, args) {
    var name = String(command);
    if (Object.prototype.hasOwnProperty.call(BINARY, name)) {
      var binary = invokeBinary(name, args === undefined ? {} : args, BINARY[name]);
      // A request the host could not take (a page that is not the app's own,
      // say) goes the ordinary way, which gives the host's own refusal.
      if (binary) return binary.then(settle, function () { return invokeMessage(command, args); });
    }
    return invokeMessage(command, args);
  }

  function invokeMessage(command, args) {
    // The name's JSON string, then the arguments' JSON text: the host reads
    // the arguments without an envelope around them.
    var message;
    try {
      var argsText = stringify(args === undefined ? {} : args);
      message = stringify(String(command)) + (argsText === undefined ? 'null' : argsText);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(function (reply) { return settle(parse(reply)); });
  }

  var listeners = new Map();
  var nextListener = 1;
  function listen(event, handler) {
    var id = nextListener++;
    listeners.set(id, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      function () { return id; },
      function (error) { listeners.delete(id); throw error; });
  }
  function unlisten(event, id) {
    var had = listeners.delete(id);
    if (!had) return Promise.resolve();
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id }).then(
      function () { return undefined; }, function () { return undefined; });
  }
  function deliver(event, payloadText) {
    var payload = parse(payloadText);
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try { entry.handler({ event: event, id: id, payload: payload }); } catch (e) { log('error', ['Event handler failed:', e]); }
    });
  }

  var closeHandlers = new Set();
  function onCloseRequested(handler) {
    closeHandlers.add(handler);
    return function () { closeHandlers.delete(handler); };
  }
  function closeRequested() {
    var prevented = false;
    var event = Object.freeze({
      preventDefault: function () { prevented = true; },
      get defaultPrevented() { return prevented; }
    });
    var chain = Promise.resolve();
    Array.from(closeHandlers).forEach(function (handler) {
      chain = chain.then(function () { return handler(event); }).catch(function (e) { log('error', ['Close handler failed:', e]); });
    });
    return chain.then(function () { return prevented; });
  }

  function define(name, value) {
    Object.defineProperty(window, name, { value: value, writable: false, configurable: false, enumerable: false });
  }
  define('__QUILLORA_HOST_EVENT__', deliver);
  define('__QUILLORA_HOST_CLOSE__', closeRequested);
  define('__QUILLORA_HOST__', Object.freeze({
    platform: 'linux',
    windowLabel: LABEL,
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    onCloseRequested: onCloseRequested
  }));

  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      var parts = Array.prototype.slice.call(arguments);
      log(level, parts);
      if (original) return original.apply(console, parts);
    };
  });
  window.addEventListener('error', function (e) {
    log('error', ['Uncaught ' + (e.error !== undefined ? text(e.error) : e.message) + ' at ' + e.filename + ':' + e.lineno + ':' + e.colno]);
  });
  window.addEventListener('unhandledrejection', function (e) {
    log('error', ['Unhandled rejection:', e.reason]);
  });
  document.addEventListener('securitypolicyviolation', function (e) {
    log('warn', ['Content security policy refused ' + e.blockedURI + ' (' + e.violatedDirective + ')']);
  });
})();
)JS";

}  // namespace

std::string page_shim_script(std::string_view window_label,
                             const std::map<std::string, std::string, std::less<>>& binary_commands) {
    std::string script(kShim);
    auto put = [&script](const std::string& placeholder, const std::string& value) {
        script.replace(script.find(placeholder), placeholder.size(), value);
    };
    put("__LABEL__", Json(std::string(window_label)).dump());
    Json binary = Json::object();
    for (const auto& [command, key] : binary_commands) binary[command] = key;
    put("__BINARY__", binary.dump());
    return script;
}

}  // namespace quillora::framework
