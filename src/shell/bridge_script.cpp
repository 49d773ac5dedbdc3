#include "shell/bridge_script.h"

namespace quorvel::shell {

// post(cmd, args, asText) sends {id, token, call} (call the text of
// {cmd, args}) and answers a promise that the shell settles with
// settleText(id, ok, text), the reply's JSON text: read here into the value
// exactly as the command answered it (so a rejection may carry a text, ""
// or null), or, for a call posted with asText true, a success resolved with
// the text itself, for the page to read as it needs. settle(id, ok, value)
// settles a call with a value.
// Events reach event(name, payload) and go to the handlers listen() added.
// The drag-region marker is handled here too, for every page.
namespace {

constexpr std::string_view kTokenMark = "@TOKEN@";

constexpr std::string_view kScript = R"js((() => {
  if (window.__quorvel) return;
  const token = '@TOKEN@';
  const channel = window.webkit.messageHandlers.quorvel;
  const send = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  const post = (cmd, args, asText) => new Promise((resolve, reject) => {
    const id = nextCall++;
    let call;
    try {
      call = stringify({ cmd, args: args === undefined ? {} : args });
    } catch (e) {
      reject(String(e));
      return;
    }
    pending.set(id, { resolve, reject, asText: asText === true });
    send({ id, token, call });
  });
  const settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  };
  const settleText = (id, ok, text) => {
    const call = pending.get(id);
    if (!call) return;
    if (ok && call.asText) {
      settle(id, true, text);
      return;
    }
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      settle(id, false, String(e));
      return;
    }
    settle(id, ok, value);
  };
  const event = (name, payload) => {
    const handlers = listeners.get(name);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try { handler({ event: name, payload }); } catch (e) { console.error(e); }
    }
  };
  const addListener = (name, handler) => {
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return id;
  };
  const removeListener = (name, id) => {
    const handlers = listeners.get(name);
    if (handlers) handlers.delete(id);
  };
  // The page marks its drag bar with data-drag-region: pressing it moves
  // the window, a double click maximizes it or gives it its size back.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    post(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging')
      .catch(() => {});
  });
  Object.defineProperty(window, '__quorvel', {
    value: Object.freeze({ post, settle, settleText, event, addListener, removeListener }),
  });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view token) {
    std::string script(kScript);
    script.replace(script.find(kTokenMark), kTokenMark.size(), token);
    return script;
}

}  // namespace quorvel::shell
