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

  function text(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.name + ': ' + value.message + (value.stack ? '\n' + value.stack : '');
    try { var s = stringify(value); return s === undefined ? String(value) : s; } catch (e) { return String(value); }
  }
  function log(level, parts) {
    try { postLog(stringify({ level: level, message: parts.map(text).join(' ') })); } catch (e) { /* nothing to do */ }
  }

  function invoke(command, args) {
    // The name's JSON string, then the arguments' JSON text: the host reads
    // the arguments without an envelope around them.
    var message;
    try {
      var argsText = stringify(args === undefined ? {} : args);
      message = stringify(String(command)) + (argsText === undefined ? 'null' : argsText);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(function (reply) {
      var answer = parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
      throw answer.err;
    });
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

std::string page_shim_script(std::string_view window_label) {
    std::string script(kShim);
    const std::string placeholder = "__LABEL__";
    const auto at = script.find(placeholder);
    script.replace(at, placeholder.size(), Json(std::string(window_label)).dump());
    return script;
}

}  // namespace quillora::framework
