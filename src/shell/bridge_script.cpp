#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace qel::shell {
namespace {

// Placed at document start in the top frame of every page. The key lives only in this closure;
// the page reaches it through none of the bridge's properties. Everything the bridge depends on
// is captured before any page script runs, and the request text is built by concatenation so
// that no page-replaceable hook (toJSON, a setter, a patched postMessage) ever sees the key.
//
// The script is put together from the pieces below: the opening, in the WebView2 form the check
// of the frame and origin (the web view places it in every frame of every page), the key, the
// form's way out, the bridge itself, and the form's way in.
constexpr std::string_view kOpen = R"JS((function () {
  'use strict';
)JS";

constexpr std::string_view kWebView2Frame = R"JS(  if (window !== window.top || location.origin !== @ORIGIN@) return;
)JS";

constexpr std::string_view kKey = R"JS(  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  const KEY = '@KEY@';
)JS";

constexpr std::string_view kWebKitOut = R"JS(  const channel = window.webkit.messageHandlers.@CHANNEL@;
  const post = channel.postMessage.bind(channel);
)JS";

constexpr std::string_view kWebView2Out = R"JS(  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const subscribe = webview.addEventListener.bind(webview);
)JS";

constexpr std::string_view kBridge = R"JS(  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const replace = String.prototype.replace;
  const test = RegExp.prototype.test;
  // The escape JSON.stringify writes for a lone surrogate (a pair is written as it is), when no
  // backslash of its own precedes it. The native reader refuses such text, so it becomes U+FFFD.
  const LONE = /(?<!\\)((?:\\\\)*)\\ud[89a-f][0-9a-f]{2}/g;
  function json(value) {
    const text = stringify(value);
    if (text === undefined) throw new TypeError('arguments cannot be sent');
    LONE.lastIndex = 0;
    return test.call(LONE, text) ? replace.call(text, LONE, '$1\\ufffd') : text;
  }
  const MapC = Map;
  const PromiseC = Promise;
  const freeze = Object.freeze;
  const pending = new MapC();
  const listeners = new MapC();
  let next = 1;

  function invoke(cmd, args) {
    return new PromiseC(function (resolve, reject) {
      let name, text;
      try {
        name = json(String(cmd));
        text = json(args === undefined ? {} : args);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      const id = next++;
      pending.set(id, { resolve: resolve, reject: reject });
      post('{"key":"' + KEY + '","id":' + id + ',"cmd":' + name + ',"args":' + text + '}');
    });
  }
  // Answers and events arrive as JSON text, never as script.
  function answer(id, ok, text) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    let value;
    try {
      value = parse(text);
    } catch (e) {
      p.reject(String(e && e.message ? e.message : e));
      return;
    }
    if (ok) p.resolve(value); else p.reject(value);
  }
  function deliver(name, text) {
    if (!listeners.size) return;
    const payload = parse(text);
    listeners.forEach(function (l, id) {
      if (l.event !== name) return;
      try { l.handler({ event: name, id: id, payload: payload }); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  function listen(name, handler) {
    const id = next++;
    return invoke('plugin:event|listen', { event: String(name), handler: id }).then(function () {
      listeners.set(id, { event: String(name), handler: handler });
      return function () { return unlisten(name, id); };
    });
  }
  function unlisten(name, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: String(name), eventId: id });
  }
  function plugin(group, name) {
    return function (args) { return invoke('plugin:' + group + '|' + name, args); };
  }
  const bridge = freeze({
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, unlisten: unlisten }),
    dialog: freeze({
      open: function (options) { return invoke('plugin:dialog|open', { options: options === undefined ? {} : options }); },
      save: function (options) { return invoke('plugin:dialog|save', { options: options === undefined ? {} : options }); }
    }),
    globalShortcut: freeze({
      register: function (shortcut) { return invoke('plugin:global-shortcut|register', { shortcuts: [String(shortcut)] }); },
      unregister: function (shortcut) { return invoke('plugin:global-shortcut|unregister', { shortcuts: [String(shortcut)] }); },
      unregisterAll: plugin('global-shortcut', 'unregister_all'),
      isRegistered: function (shortcut) { return invoke('plugin:global-shortcut|is_registered', { shortcut: String(shortcut) }); }
    }),
    window: freeze({
      show: plugin('window', 'show'),
      hide: plugin('window', 'hide'),
      close: plugin('window', 'close'),
      setFocus: plugin('window', 'set_focus'),
      setAlwaysOnTop: function (on) { return invoke('plugin:window|set_always_on_top', { value: !!on }); },
      isVisible: plugin('window', 'is_visible'),
      title: plugin('window', 'title')
    })
  });
  Object.defineProperty(window, '__SHELL__', { value: bridge, enumerable: false, writable: false, configurable: false });
)JS";

// The native side calls these two with the JSON text as a string argument.
constexpr std::string_view kWebKitIn = R"JS(  Object.defineProperty(window, '@INTERNAL@', {
    value: freeze({ answer: answer, deliver: deliver }), enumerable: false, writable: false, configurable: false
  });
})();
)JS";

// Answers and events come as message events carrying envelopes: a header line, then JSON text.
// One too long for a single message comes in pieces, joined here before it is read. Only the
// pieces of one envelope are kept at a time; the native side sends them one after the other.
constexpr std::string_view kWebView2In = R"JS(  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const exec = RegExp.prototype.exec;
  const join = Array.prototype.join;
  const ANSWER = /^(\d{1,16}):([01])$/;
  const PIECE = /^(\d{1,16}):(\d{1,9}):(\d{1,9})$/;
  let joining = null;
  function envelope(text) {
    const nl = indexOf.call(text, '\n');
    if (nl < 1) return;
    const head = slice.call(text, 1, nl);
    if (text[0] === 'a') {
      const m = exec.call(ANSWER, head);
      if (m) answer(+m[1], m[2] === '1', slice.call(text, nl + 1));
    } else if (text[0] === 'e') {
      deliver(head, slice.call(text, nl + 1));
    }
  }
  function piece(text) {
    const nl = indexOf.call(text, '\n');
    const m = nl < 0 ? null : exec.call(PIECE, slice.call(text, 1, nl));
    if (!m) return;
    const seq = m[1], index = +m[2], count = +m[3];
    if (index >= count) return;
    if (!joining || joining.seq !== seq || joining.count !== count) {
      joining = { seq: seq, count: count, parts: [], have: 0 };
    }
    if (joining.parts[index] !== undefined) return;
    joining.parts[index] = slice.call(text, nl + 1);
    if (++joining.have < count) return;
    const whole = join.call(joining.parts, '');
    joining = null;
    envelope(whole);
  }
  subscribe('message', function (event) {
    const text = event.data;
    if (typeof text !== 'string') return;
    if (text[0] === 'p') piece(text); else envelope(text);
  });
})();
)JS";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

}  // namespace

std::string bridge_script(std::string_view key, BridgeForm form, std::string_view origin) {
  const bool webkit = form == BridgeForm::webkit;
  std::string s(kOpen);
  if (!webkit) s += kWebView2Frame;
  s += kKey;
  s += webkit ? kWebKitOut : kWebView2Out;
  s += kBridge;
  s += webkit ? kWebKitIn : kWebView2In;
  if (webkit) {
    replace_all(s, "@CHANNEL@", kChannel);
    replace_all(s, "@INTERNAL@", kInternal);
  } else {
    replace_all(s, "@ORIGIN@", nlohmann::json(origin).dump());
  }
  // Last, since the key's alphabet holds '@' and letters.
  replace_all(s, "@KEY@", key);
  return s;
}

}  // namespace qel::shell
