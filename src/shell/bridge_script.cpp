#include "shell/internal.h"

namespace qel::shell {
namespace {

// Placed at document start in the top frame of every page. The key lives only in this closure;
// the page reaches it through none of the bridge's properties. Everything the bridge depends on
// is captured before any page script runs, and the request text is built by concatenation so
// that no page-replaceable hook (toJSON, a setter, a patched postMessage) ever sees the key.
constexpr std::string_view kBridge = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  const KEY = '@KEY@';
  const channel = window.webkit.messageHandlers.@CHANNEL@;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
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
  Object.defineProperty(window, '@INTERNAL@', {
    value: freeze({ answer: answer, deliver: deliver }), enumerable: false, writable: false, configurable: false
  });
})();
)JS";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string s(kBridge);
  replace_all(s, "@KEY@", key);
  replace_all(s, "@CHANNEL@", kChannel);
  replace_all(s, "@INTERNAL@", kInternal);
  return s;
}

}  // namespace qel::shell
