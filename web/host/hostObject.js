// @ts-check
// The page-side host object. The host embeds this file at build time and
// gives it to the top frame of its own pages as a document-start script,
// followed by installQuilloraHost(window, {label, binary, secret}). It talks
// to the host through the "quillora" script message handler: one message per
// call (the window's secret, the command's name as a JSON string, the
// arguments' JSON text) and one JSON text back ({"ok": value} or {"err": value}).
// Only this closure holds the secret, so a frame that posts to the handler
// on its own gets nothing but refusals.

/** @type {import('./hostObject').InstallQuilloraHost} */
// eslint-disable-next-line no-unused-vars -- called by the script the host appends
function installQuilloraHost(win, config) {
  'use strict';
  if (win.location.protocol !== 'app:' || win.location.host !== 'localhost') return undefined;
  if (win.top !== win) return undefined;
  var handlers = win.webkit && win.webkit.messageHandlers;
  var channel = handlers && handlers.quillora;
  var logChannel = handlers && handlers.quillora_log;
  if (!channel || win.__QUILLORA_HOST__) return undefined;
  var post = channel.postMessage.bind(channel);
  var postLog = logChannel
    ? logChannel.postMessage.bind(logChannel)
    : function () {
        return Promise.resolve();
      };
  var stringify = JSON.stringify,
    parse = JSON.parse;
  var LABEL = config.label;
  var BINARY = config.binary;
  // Commands whose byte key carries the UTF-8 JSON text of its value (the
  // host reads it once, without the value's trip through a message).
  var TEXT = config.text || [];
  var SECRET = config.secret;
  var DELTA_REFUSED = 'delta refused: ';
  var hasOwn = Object.prototype.hasOwnProperty;
  // Counted bytes above this size go in pieces of PIECE bytes.
  var PIECED_OVER = 4 * 1024 * 1024;
  var PIECE = 2 * 1024 * 1024;
  var pieceCalls = 0;
  var tag = Object.prototype.toString;
  // By its tag, so that bytes made in another realm (a frame, a worker's transfer) count too.
  /** @param {unknown} value @returns {value is Uint8Array} */
  function isBytes(value) {
    return ArrayBuffer.isView(value) && tag.call(value) === '[object Uint8Array]';
  }

  /** @param {unknown} value */
  function text(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error)
      return value.name + ': ' + value.message + (value.stack ? '\n' + value.stack : '');
    try {
      var s = stringify(value);
      return s === undefined ? String(value) : s;
    } catch {
      return String(value);
    }
  }
  /** @param {string} level @param {unknown[]} parts */
  function log(level, parts) {
    try {
      postLog(stringify({ level: level, message: parts.map(text).join(' ') }));
    } catch {
      /* nothing to do */
    }
  }

  /** @param {{ok?: unknown, err?: unknown}} answer */
  function settle(answer) {
    if (hasOwn.call(answer, 'ok')) return answer.ok;
    throw answer.err;
  }

  // The byte array as raw bytes, or null when some value is not a byte (the
  // JSON path then answers with the exact argument error).
  /** @param {unknown} list */
  function rawBytes(list) {
    if (isBytes(list)) return list;
    if (!Array.isArray(list)) return null;
    var out = new Uint8Array(list.length);
    for (var i = 0; i < list.length; i++) {
      var v = list[i];
      if (typeof v !== 'number' || !(v >= 0 && v <= 255) || v % 1 !== 0) return null;
      out[i] = v;
    }
    return out;
  }

  // A value's JSON text, or null when it has none (the message path then
  // gives the host's refusal).
  /** @param {unknown} value @returns {string | null} */
  function jsonText(value) {
    try {
      var json = stringify(value);
      return json === undefined ? null : json;
    } catch {
      return null;
    }
  }

  // Body: the arguments' JSON (the byte array as []), a line feed, the raw
  // bytes (for text commands, the value's JSON text). Answer: {"ok"|"err": ...} JSON, a line feed, and raw bytes for the
  // key named by "binary". Null when the call cannot go this way.
  /** @param {string} command @param {unknown} args @param {string} key */
  function invokeBinary(command, args, key) {
    if (args === null || typeof args !== 'object' || Array.isArray(args)) return null;
    /** @type {Record<string, unknown>} */
    var given = /** @type {Record<string, unknown>} */ (args);
    /** @type {Record<string, unknown>} */
    var rest = {};
    /** @type {Uint8Array} */
    var tail = new Uint8Array(0);
    /** @type {string | null} */
    var tailText = null;
    Object.keys(given).forEach(function (k) {
      rest[k] = given[k];
    });
    if (key && hasOwn.call(given, key)) {
      if (TEXT.indexOf(command) !== -1 && !isBytes(given[key])) {
        tailText = jsonText(given[key]);
        if (tailText === null) return null;
      } else {
        // Text commands take given bytes as the value's UTF-8 JSON text already.
        var bytes =
          TEXT.indexOf(command) !== -1 ? /** @type {Uint8Array} */ (given[key]) : rawBytes(given[key]);
        if (!bytes) return null;
        tail = bytes;
      }
      rest[key] = [];
    }
    var json;
    try {
      json = stringify(rest);
    } catch {
      return null;
    }
    var url = 'ipc://localhost/' + SECRET + '/' + encodeURIComponent(command);
    // Counted raw bytes are read by the host as they arrive, straight to their file.
    // A text given as bytes is read whole, in one body, however large.
    var counted = tailText === null && key && hasOwn.call(given, key) && TEXT.indexOf(command) === -1;
    /** @type {string | Uint8Array<ArrayBuffer>} */
    var body;
    if (tailText !== null) {
      // A text body: the engine encodes it as UTF-8 once on its way out,
      // without a copy of the bytes in the page.
      body = json + '\n' + tailText;
    } else {
      // One buffer: the host cannot read a body made of blob parts. Large
      // bytes go in pieces: the engine holds on to the memory of every body
      // it carried, so one piece at a time keeps the host's growth small.
      var head = new TextEncoder().encode(json + '\n');
      var first = counted && tail.length > PIECED_OVER ? PIECE : tail.length;
      body = new Uint8Array(head.length + first);
      body.set(head, 0);
      body.set(tail.subarray(0, first), head.length);
      if (first < tail.length) return sendPieces(url, body, tail);
    }
    if (counted) url += '?length=' + tail.length;
    // A read that names its answer (for the host to keep as the base of the
    // page's next delta) resolves with the answer's JSON text as bytes, which
    // the caller parses and keeps.
    var named = !key && isRecordArg(given.delta);
    // Its text comes compressed when the page can inflate it: a large answer
    // then crosses in far fewer of the engine's blocks.
    var inflate = named && typeof win.DecompressionStream === 'function';
    if (inflate) url += '?deflate=1';
    return win.fetch(url, { method: 'POST', body: body }).then(function (response) {
      return named ? textAnswerOf(response, inflate) : answerOf(response, url);
    });
  }

  /** @param {unknown} value */
  function isRecordArg(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // The host answers a text as {"ok":<text>} and a line feed: the text's own
  // bytes are a view between the two ends. Any other answer reads as usual.
  var OK_HEAD = [0x7b, 0x22, 0x6f, 0x6b, 0x22, 0x3a];
  // Asked for compressed, a text answer comes so (any other answer as usual).
  /** @param {Response} response @param {boolean} inflate */
  function textAnswerOf(response, inflate) {
    var deflated = inflate && response.headers.get('Content-Type') === 'application/zlib' ? response.body : null;
    var bytes = deflated
      ? inflated(deflated.pipeThrough(new win.DecompressionStream('deflate')), response.headers.get('X-Inflated-Length'))
      : response.arrayBuffer().then(function (buffer) {
          return new Uint8Array(buffer);
        });
    return bytes.then(function (all) {
      var line = all.indexOf(10);
      var head = line === all.length - 1 && line > OK_HEAD.length && all[line - 1] === 0x7d;
      for (var i = 0; head && i < OK_HEAD.length; i++) head = all[i] === OK_HEAD[i];
      if (head) return { ok: all.subarray(OK_HEAD.length, line - 1) };
      return parse(new TextDecoder().decode(all.subarray(0, line < 0 ? all.length : line)));
    });
  }

  // The inflated bytes, taken straight into one buffer of the size the host
  // gave: every buffer of megabytes the page fills afresh costs it a page
  // fault each 4 KB. Without a size, gathered as any body is. Bytes that do
  // not come to exactly that size fail as a stream that is not zlib does.
  /** @param {ReadableStream<Uint8Array>} stream @param {string | null} given @returns {Promise<Uint8Array>} */
  function inflated(stream, given) {
    var size = given !== null && /^[0-9]{1,15}$/.test(given) ? Number(given) : -1;
    if (size < 0)
      return new win.Response(stream).arrayBuffer().then(function (buffer) {
        return new Uint8Array(buffer);
      });
    var reader = stream.getReader();
    var all = new Uint8Array(size);
    var at = 0;
    /** @returns {Promise<Uint8Array>} */
    function next() {
      return reader.read().then(function (step) {
        if (step.done) {
          if (at !== size) throw new Error('inflated answer of another size');
          return all;
        }
        var chunk = step.value;
        if (chunk.length > size - at) {
          void reader.cancel();
          throw new Error('inflated answer of another size');
        }
        all.set(chunk, at);
        at += chunk.length;
        return next();
      });
    }
    return next();
  }

  /** @param {Response} response @param {string} url */
  function answerOf(response, url) {
    return response.arrayBuffer().then(function (buffer) {
      var all = new Uint8Array(buffer);
      var line = all.indexOf(10);
      var answer = parse(new TextDecoder().decode(all.subarray(0, line < 0 ? all.length : line)));
      // The bytes stay bytes: a view of the answer's own buffer, never a list of numbers.
      if (typeof answer.binary === 'string' && answer.ok && typeof answer.ok === 'object') {
        var first = all.subarray(line + 1);
        if (hasOwn.call(answer, 'more')) return restOf(answer, first, url.split('?')[0]);
        answer.ok[answer.binary] = first;
      }
      return answer;
    });
  }

  // Large answer bytes come in pieces, one request each after the one before
  // was taken, so that the host holds no more than a piece on its way: the
  // first answer carries the first piece and, in "more", the answer's number
  // and the bytes' whole length. They are gathered into one buffer of that
  // length; a piece that is empty or goes past it fails the call.
  /** @param {any} answer @param {Uint8Array} first @param {string} base */
  function restOf(answer, first, base) {
    var more = answer.more;
    delete answer.more;
    var total = more && typeof more.length === 'number' ? more.length : -1;
    if (!(total >= first.length) || typeof more.id !== 'number')
      return Promise.reject(new Error('answer of another size'));
    var all = new Uint8Array(total);
    all.set(first, 0);
    var at = first.length;
    /** @returns {Promise<any>} */
    function next() {
      if (at === total) {
        answer.ok[answer.binary] = all;
        return Promise.resolve(answer);
      }
      return win
        .fetch(base + '?answer=' + more.id + '&offset=' + at, { method: 'POST' })
        .then(function (/** @type {Response} */ response) {
          return response.arrayBuffer();
        })
        .then(function (/** @type {ArrayBuffer} */ buffer) {
          if (buffer.byteLength === 0 || buffer.byteLength > total - at)
            throw new Error('answer of another size');
          all.set(new Uint8Array(buffer), at);
          at += buffer.byteLength;
          return next();
        });
    }
    return next();
  }

  // A call whose bytes go in pieces, one request each after the one before
  // was taken: the first carries the argument line and the first piece, the
  // host answers each piece but the last with the number it waits for next,
  // and the command's answer comes on the last (or on any piece, when the
  // command ended before it).
  /** @param {string} url @param {Uint8Array<ArrayBuffer>} firstBody @param {Uint8Array} tail */
  function sendPieces(url, firstBody, tail) {
    var id = ++pieceCalls;
    /** @param {number} seq @returns {Promise<any>} */
    function send(seq) {
      var start = seq * PIECE;
      var end = Math.min(tail.length, start + PIECE);
      var last = end >= tail.length;
      var address =
        url +
        (seq === 0 ? '?length=' + tail.length + '&' : '?') +
        'piece=' +
        id +
        '&seq=' +
        seq +
        (last ? '&last=1' : '');
      return win
        .fetch(address, { method: 'POST', body: seq === 0 ? firstBody : tail.slice(start, end) })
        .then(function (/** @type {Response} */ response) {
          return answerOf(response, url);
        })
        .then(function (answer) {
          if (!last && answer.next === seq + 1 && !hasOwn.call(answer, 'ok') && !hasOwn.call(answer, 'err'))
            return send(seq + 1);
          return answer;
        });
    }
    return send(0);
  }

  /** @param {string} command @param {Record<string, unknown> | undefined} args @returns {Promise<any>} */
  function invoke(command, args) {
    var name = String(command);
    if (hasOwn.call(BINARY, name)) {
      var binary = invokeBinary(name, args === undefined ? {} : args, BINARY[name]);
      // A text sent as what changed (a delta from a base) has no other way to
      // the host: refused as the host refuses a delta it cannot use, the
      // caller sends it whole.
      var given = /** @type {any} */ (args);
      var delta =
        TEXT.indexOf(name) !== -1 &&
        given !== null &&
        typeof given === 'object' &&
        given.delta !== null &&
        typeof given.delta === 'object' &&
        hasOwn.call(given.delta, 'base');
      if (!binary && delta) return Promise.reject(DELTA_REFUSED + 'not sent');
      // A request the host could not take goes the ordinary way, which gives
      // the host's own refusal.
      if (binary)
        return binary.then(settle, function () {
          if (delta) throw DELTA_REFUSED + 'not sent';
          return invokeMessage(command, args);
        });
    }
    return invokeMessage(command, args);
  }

  // The arguments' JSON text with bytes given as a Uint8Array written as the
  // host reads them on this path: a value sent as text in its place, other
  // bytes as an array of numbers.
  /** @param {string} command @param {unknown} args @returns {string | undefined} */
  function argumentsText(command, args) {
    var key = hasOwn.call(BINARY, command) ? BINARY[command] : '';
    if (!key || args === null || typeof args !== 'object' || !isBytes(/** @type {any} */ (args)[key]))
      return stringify(args === undefined ? {} : args);
    /** @type {Record<string, unknown>} */
    var given = /** @type {Record<string, unknown>} */ (args);
    var bytes = /** @type {Uint8Array} */ (given[key]);
    /** @type {Record<string, unknown>} */
    var rest = {};
    Object.keys(given).forEach(function (k) {
      rest[k] = k === key ? Array.from(bytes) : given[k];
    });
    if (TEXT.indexOf(command) === -1) return stringify(rest);
    delete rest[key];
    var others = stringify(rest);
    var value = stringify(key) + ':' + new TextDecoder().decode(bytes);
    return others === '{}' ? '{' + value + '}' : others.slice(0, -1) + ',' + value + '}';
  }

  /** @param {string} command @param {unknown} args */
  function invokeMessage(command, args) {
    // The secret, the name's JSON string, then the arguments' JSON text: the
    // host reads the arguments without an envelope around them.
    var message;
    try {
      var argsText = argumentsText(String(command), args);
      message = SECRET + stringify(String(command)) + (argsText === undefined ? 'null' : argsText);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(function (reply) {
      return settle(parse(String(reply)));
    });
  }

  /** @type {Map<number, {event: string, handler: (event: import('../bridge/hostShim').HostEvent<any>) => void}>} */
  var listeners = new Map();
  var nextListener = 1;
  /** @param {string} event @param {(event: import('../bridge/hostShim').HostEvent<any>) => void} handler */
  function listen(event, handler) {
    var id = nextListener++;
    listeners.set(id, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      function () {
        return id;
      },
      /** @param {unknown} error */
      function (error) {
        listeners.delete(id);
        throw error;
      },
    );
  }
  /** @param {string} event @param {number} id @returns {Promise<void>} */
  function unlisten(event, id) {
    var had = listeners.delete(id);
    if (!had) return Promise.resolve();
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id }).then(
      function () {
        return undefined;
      },
      function () {
        return undefined;
      },
    );
  }
  /** @param {string} event @param {string} payloadText */
  function deliver(event, payloadText) {
    var payload = parse(payloadText);
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (e) {
        log('error', ['Event handler failed:', e]);
      }
    });
  }

  /** @typedef {(event: import('../bridge/hostShim').CloseRequestedEvent) => void | Promise<void>} CloseHandler */
  /** @type {Set<CloseHandler>} */
  var closeHandlers = new Set();
  /** @param {CloseHandler} handler */
  function onCloseRequested(handler) {
    closeHandlers.add(handler);
    return function () {
      closeHandlers.delete(handler);
    };
  }
  function closeRequested() {
    var prevented = false;
    var event = Object.freeze({
      preventDefault: function () {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    });
    /** @type {Promise<unknown>} */
    var chain = Promise.resolve();
    Array.from(closeHandlers).forEach(function (handler) {
      chain = chain
        .then(function () {
          return handler(event);
        })
        .catch(function (e) {
          log('error', ['Close handler failed:', e]);
        });
    });
    return chain.then(function () {
      return prevented;
    });
  }

  /** @param {string} name @param {unknown} value */
  function define(name, value) {
    Object.defineProperty(win, name, {
      value: value,
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
  /** @type {import('../bridge/hostShim').QuilloraHostShim} */
  var host = Object.freeze({
    platform: /** @type {'linux'} */ ('linux'),
    windowLabel: LABEL,
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    onCloseRequested: onCloseRequested,
  });
  // The `accept` of the file field the user last opened, which the host's
  // chooser turns into its filters: the engine hands the host a field's
  // media types but not its file extensions.
  var fileAccept = '';
  win.addEventListener(
    'click',
    function (e) {
      var target = /** @type {Partial<HTMLInputElement> | null} */ (e.target);
      if (target && target.tagName === 'INPUT' && target.type === 'file')
        fileAccept = String(target.accept || '');
    },
    true,
  );
  define('__QUILLORA_HOST_FILE_ACCEPT__', function () {
    return fileAccept;
  });
  define('__QUILLORA_HOST_EVENT__', deliver);
  define('__QUILLORA_HOST_CLOSE__', closeRequested);
  define('__QUILLORA_HOST__', host);

  /** @type {Record<string, (...parts: unknown[]) => void>} */
  var consoleMethods = /** @type {any} */ (win.console);
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = consoleMethods[level];
    consoleMethods[level] = function () {
      var parts = Array.prototype.slice.call(arguments);
      log(level, parts);
      if (original) return original.apply(win.console, parts);
    };
  });
  win.addEventListener('error', function (e) {
    log('error', [
      'Uncaught ' +
        (e.error !== undefined ? text(e.error) : e.message) +
        ' at ' +
        e.filename +
        ':' +
        e.lineno +
        ':' +
        e.colno,
    ]);
  });
  win.addEventListener('unhandledrejection', function (e) {
    log('error', ['Unhandled rejection:', e.reason]);
  });
  win.document.addEventListener('securitypolicyviolation', function (e) {
    log('warn', ['Content security policy refused ' + e.blockedURI + ' (' + e.violatedDirective + ')']);
  });
  return host;
}
