// The page's bridge to the desktop shell: the application's commands, the
// events between the windows, and the shell's own built-ins. It speaks to
// window.__quorvel, which the shell puts into every page it serves.
//
// invoke(name, args) resolves with the command's success value and rejects
// with its failure value exactly as the back end sent it: a text, the empty
// text or null (not an Error object); invokeBytes resolves with the success
// value's JSON text as UTF-8 bytes instead.

const channel = () => {
  const bridge = window.__quorvel;
  if (!bridge) throw new Error('This page is not running in the Quorvel shell');
  return bridge;
};

export function invoke(name, args = {}) {
  return channel().post(name, args);
}

// As invoke, but a success resolves with the reply's JSON text as the back
// end wrote it, in UTF-8 bytes (a Uint8Array), for a caller that reads it
// its own way (a large result, a 64-bit integer that a double would round).
// A large reply reaches the page this way without ever becoming a string.
export function invokeBytes(name, args = {}) {
  return channel().post(name, args, 'bytes');
}

// Calls handler({ event, payload }) for every event of that name, from any
// window; answers a function that stops listening.
export async function listen(event, handler) {
  const bridge = channel();
  const id = bridge.addListener(event, handler);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (e) {
    bridge.removeListener(event, id);
    throw e;
  }
  return () => {
    bridge.removeListener(event, id);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  };
}

// Sends the event to every window, this one included.
export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload });
}

export const appWindow = {
  show: () => invoke('plugin:window|show'),
  startDragging: () => invoke('plugin:window|start_dragging'),
  toggleMaximize: () => invoke('plugin:window|internal_toggle_maximize'),
};

export const opener = {
  openUrl: (url) => invoke('plugin:opener|open_url', { url }),
  revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path }),
};

export const app = {
  getVersion: () => invoke('plugin:app|version'),
};
