#include "shell/bridge_script.h"

namespace quorvel::shell {

// call(cmd, args) posts {token, call} (call the text of {cmd, args}) to the
// shell's message handler, whose reply settles the promise postMessage
// answers: [ok, text], text the JSON text of the command's value, just as
// the shell sent it. post(cmd, args) answers that value parsed: it resolves
// with a success and rejects with a failure exactly as the command answered
// it (a text, "" or null); a call that cannot be sent or read rejects with
// a text that says why. post(cmd, args, true) resolves a success with its
// JSON text itself, and post(cmd, args, 'bytes') with that text's UTF-8
// bytes (a Uint8Array), for the page to read as it needs. A large success
// comes as [true, null, id]: its bytes wait in the web process extension,
// taken once with the function it put into the page, which the script keeps
// to itself; call then answers [true, bytes].
// Events reach event(name, payload) and go to the handlers listen() added.
// The drag-region marker is handled here too, for every page.
namespace {

constexpr std::string_view kTokenMark = "@TOKEN@";

constexpr std::string_view kScript = R"js((() => {
  if (window.__quorvel) return;
  const token = '@TOKEN@';
  // What a call uses is taken here, before any script of the page runs: a
  // page script that replaced one of them later would be handed the replies
  // (or could keep a large one from ever being taken). A method is bound to
  // what it works on, so a replaced Function.prototype.call never runs.
  const channel = window.webkit.messageHandlers.quorvel;
  const send = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const toText = String;
  const defineProperty = Object.defineProperty;
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const rejected = Promise.reject.bind(Promise);
  const decode = TextDecoder.prototype.decode.bind(new TextDecoder());
  const encode = TextEncoder.prototype.encode.bind(new TextEncoder());
  const takeReply = window.__quorvel_take_reply;
  delete window.__quorvel_take_reply;
  const listeners = new Map();
  let nextListener = 1;
  // The body of the shell's reply: its JSON text, or a large success's bytes.
  const bodyOf = (reply) => {
    if (!isArray(reply)) throw 'The shell did not answer the call';
    if (reply[0] === true && reply[1] === null && typeof reply[2] === 'number') {
      const bytes = typeof takeReply === 'function' ? takeReply(reply[2]) : null;
      if (bytes === null) throw 'The shell\'s reply could not be read';
      return bytes;
    }
    if (typeof reply[1] !== 'string') throw 'The shell did not answer the call';
    return reply[1];
  };
  // Sends the call and answers a promise of what settle(ok, body) returns
  // (or rejects with what it throws). On the way the reply passes through no
  // other promise (whose settling asks a value for its `then`) and no
  // iterator; the promise the shell's answer settles gets a constructor of
  // its own, so that `then` makes its promise without asking the page's
  // Promise for one.
  const request = (cmd, args, settle) => {
    let text;
    try {
      text = stringify({ cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return rejected(toText(e));
    }
    const answered = send({ token, call: text });
    defineProperty(answered, 'constructor', { value: undefined });
    return then(answered, (reply) => {
      const body = bodyOf(reply);
      return settle(reply[0] === true, body);
    }, (e) => { throw toText(e); });
  };
  const call = (cmd, args) => request(cmd, args, (ok, body) => [ok, body]);
  const post = (cmd, args, as) => request(cmd, args, (ok, body) => {
    if (ok && as === 'bytes') return typeof body === 'string' ? encode(body) : body;
    const text = typeof body === 'string' ? body : decode(body);
    if (ok && as === true) return text;
    let value;
    try {
      value = parse(text);
    } catch (e) {
      throw toText(e);
    }
    if (!ok) throw value;
    return value;
  });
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
    value: Object.freeze({ call, post, event, addListener, removeListener }),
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
