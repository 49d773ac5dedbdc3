// A stand-in for src/shell/bridge.js in the page's tests. It holds every
// call to the description of the back end's commands (src/commands/
// commands.json, which the dispatcher's own tests hold the command table
// to): a name it does not list, a missing, extra or mistyped argument, or a
// handler answering what the command never answers is refused, and the test
// that made it fails when it ends. Events can be fired by the test; events
// the page emits reach its own listeners, as the shell's do.
//
// In a test file:
//   vi.mock('@/shell/bridge.js', () => import('../support/fake_bridge.js'));
//   import { fakeBridge } from '../support/fake_bridge.js';
//   fakeBridge.on('get_tasks', () => [task]);
//   fakeBridge.on('get_task', () => fakeBridge.failure('Task t not found'));
import { afterEach, beforeEach } from 'vitest';
import description from '@/commands/commands.json';

export class BridgeRefusal extends Error {
  constructor(message) {
    super(message);
    this.name = 'BridgeRefusal';
  }
}

const OR_NOTHING = ' or nothing';

const isPlainObject = (v) => {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

const show = (v) => {
  if (v === undefined) return 'undefined';
  try {
    return JSON.stringify(v);
  } catch {
    return String(v);
  }
};

// Whether the value survives the trip as JSON unchanged.
function jsonProblem(value, where) {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return null;
  if (typeof value === 'number') {
    return Number.isFinite(value) ? null : `${where} is ${value}, not JSON`;
  }
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) {
      const problem = jsonProblem(value[i], `${where}[${i}]`);
      if (problem) return problem;
    }
    return null;
  }
  if (isPlainObject(value)) {
    for (const [key, item] of Object.entries(value)) {
      const problem = jsonProblem(item, `${where}.${key}`);
      if (problem) return problem;
    }
    return null;
  }
  return `${where} is ${typeof value} ${show(value)}, not JSON`;
}

// What is wrong with a value of the described type, or null.
function typeProblem(type, value, where) {
  if (type === 'any') return jsonProblem(value, where);
  if (type.endsWith(OR_NOTHING)) {
    if (value === null) return null;
    return typeProblem(type.slice(0, -OR_NOTHING.length), value, where);
  }
  const wrong = () => `${where} should be ${type}, not ${show(value)}`;
  switch (type) {
    case 'text':
      return typeof value === 'string' ? null : wrong();
    case 'boolean':
      return typeof value === 'boolean' ? null : wrong();
    case 'unsigned integer':
      return Number.isSafeInteger(value) && value >= 0 ? null : wrong();
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) ? null : wrong();
    case 'list of texts':
      return Array.isArray(value) && value.every((v) => typeof v === 'string') ? null : wrong();
    case 'map of texts':
      return isPlainObject(value) && Object.values(value).every((v) => typeof v === 'string')
        ? null
        : wrong();
    default:
      break;
  }
  const record = description.records[type];
  if (!record) throw new Error(`commands.json names an unknown type ${type}`);
  if (!isPlainObject(value)) return wrong();
  const tag = value[record.tag];
  if (typeof tag !== 'string' || !Object.hasOwn(record.variants, tag)) {
    const tags = Object.keys(record.variants).join(', ');
    return `${where}.${record.tag} should be one of ${tags}, not ${show(tag)}`;
  }
  return keysProblem(record.variants[tag], value, where, [record.tag]);
}

// The keys of an arguments object or a record against their description:
// none missing, none extra, each of its type.
function keysProblem(fields, value, where, alsoAllowed = []) {
  if (!isPlainObject(value)) return `${where} should be an object, not ${show(value)}`;
  for (const key of Object.keys(value)) {
    if (!Object.hasOwn(fields, key) && !alsoAllowed.includes(key)) {
      return `${where} has the key ${key}, which is not described`;
    }
    if (value[key] === undefined) return `${where}.${key} is undefined, which JSON drops`;
  }
  for (const [key, type] of Object.entries(fields)) {
    if (!Object.hasOwn(value, key)) {
      if (type.endsWith(OR_NOTHING)) continue;
      return `${where} lacks the key ${key}`;
    }
    const problem = typeProblem(type, value[key], `${where}.${key}`);
    if (problem) return problem;
  }
  return null;
}

function successProblem(name, value) {
  const { kind } = description.commands[name].success;
  const ok = {
    null: value === null,
    text: typeof value === 'string',
    boolean: typeof value === 'boolean',
    list: Array.isArray(value),
    object: isPlainObject(value),
  }[kind];
  if (!ok) return `the handler of ${name} answers ${show(value)}, but ${name} answers ${kind}`;
  return jsonProblem(value, `the answer of ${name}`);
}

function failureForm(value) {
  if (value === null) return 'null';
  if (value === '') return 'empty text';
  if (typeof value === 'string') return 'text';
  return undefined;
}

const DEFAULT_ANSWERS = { null: null, text: '', boolean: false, list: [], object: {} };

const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

const FAILURE = Symbol('failure');
const TEXT = Symbol('text');

const fresh = () => ({
  handlers: new Map(),
  calls: [],
  refusals: [],
  listeners: [],
  emitted: [],
  opened: [],
  windowRequests: [],
  whileListening: new Map(),
  openingFails: undefined,
});
let state = fresh();

function refuse(message) {
  state.refusals.push(message);
  return Promise.reject(new BridgeRefusal(message));
}

function deliver(event, payload) {
  const listeners = state.listeners.filter((l) => l.event === event);
  for (const listener of listeners) {
    if (listener.active) listener.handler({ event, payload: copy(payload) });
  }
  return listeners.length;
}

export const fakeBridge = {
  description,
  commandNames: Object.keys(description.commands),

  // Answers a command: handler(args, call) gives the success value (or a
  // promise of it), or fakeBridge.failure(value) to reject with value (a
  // text, "" or null). Without a handler a command answers an empty value
  // of its kind.
  on(name, handler) {
    if (!Object.hasOwn(description.commands, name)) throw new Error(`No command ${name} to answer`);
    state.handlers.set(name, handler);
  },
  failure(value) {
    return { [FAILURE]: true, value };
  },
  // A success given as its JSON text, as the back end writes it (integers
  // beyond 2^53, say): invokeBytes answers the text's bytes, invoke its value.
  text(json) {
    return { [TEXT]: true, json };
  },

  // Every accepted call, in order: { name, args }.
  get calls() {
    return state.calls;
  },
  callsOf(name) {
    return state.calls.filter((c) => c.name === name).map((c) => c.args);
  },
  // Broadcasts sent by the page: { event, payload }.
  get emitted() {
    return state.emitted;
  },
  // Opener requests: { url } or { path }.
  get opened() {
    return state.opened;
  },
  // From now on the opener refuses every request with this value (a text),
  // as the shell refuses an address or a path; undefined opens again.
  failOpening(value) {
    state.openingFails = value;
  },
  get windowRequests() {
    return state.windowRequests;
  },
  // How many listeners the page has for the event now.
  listening(event) {
    return state.listeners.filter((l) => l.event === event && l.active).length;
  },

  // An event from the shell; answers how many listeners got it.
  fire(event, payload) {
    const shape = description.events[event];
    if (!shape) throw new Error(`No event ${event}`);
    const problem = keysProblem(shape, payload, `the payload of ${event}`);
    if (problem) throw new Error(problem);
    return deliver(event, payload);
  },

  // Runs fn (to fire events, say) when the page starts listening to the
  // event, before its listen() has answered.
  whileListening(event, fn) {
    state.whileListening.set(event, fn);
  },

  // The refusals so far, which then no longer fail the test.
  takeRefusals() {
    return state.refusals.splice(0);
  },
  reset() {
    state = fresh();
  },
};

export function invoke(name, args = {}) {
  return reply(name, args, false);
}

// As the shell's: a success resolves with the reply's JSON text in UTF-8.
export function invokeBytes(name, args = {}) {
  return reply(name, args, true);
}

function reply(name, args, asBytes) {
  if (typeof name !== 'string' || !Object.hasOwn(description.commands, name)) {
    return refuse(`command ${show(name)} is not described`);
  }
  const command = description.commands[name];
  const problem = keysProblem(command.args, args, `the arguments of ${name}`);
  if (problem) return refuse(problem);
  const call = { name, args: copy(args) };
  state.calls.push(call);
  const handler = state.handlers.get(name);
  return (async () => {
    let answer = DEFAULT_ANSWERS[command.success.kind];
    if (handler) {
      try {
        answer = await handler(copy(args), call);
      } catch (error) {
        return refuse(`the handler of ${name} threw ${error}: use fakeBridge.failure to fail`);
      }
    }
    if (answer && answer[FAILURE]) {
      const form = failureForm(answer.value);
      if (!form || !command.failure.includes(form)) {
        const forms = command.failure.length ? command.failure.join(', ') : 'nothing';
        return refuse(`${name} fails with ${show(answer.value)}, but it fails only with ${forms}`);
      }
      throw answer.value;
    }
    let text = null;
    if (answer && answer[TEXT]) {
      text = answer.json;
      try {
        answer = JSON.parse(text);
      } catch (error) {
        return refuse(`the handler of ${name} answers a text that is no JSON: ${error}`);
      }
    }
    const value = answer === undefined && command.success.kind === 'null' ? null : answer;
    const wrong = successProblem(name, value);
    if (wrong) return refuse(wrong);
    if (asBytes) return new TextEncoder().encode(text ?? JSON.stringify(value));
    return copy(value);
  })();
}

export async function listen(event, handler) {
  if (!Object.hasOwn(description.events, event)) {
    state.refusals.push(`listening to ${show(event)}, which is no event`);
    throw new BridgeRefusal(`no event ${event}`);
  }
  if (typeof handler !== 'function') {
    state.refusals.push(`listening to ${event} without a handler`);
    throw new BridgeRefusal('no handler');
  }
  const listener = { event, handler, active: true };
  state.listeners.push(listener);
  // The shell delivers from the moment the handler is registered, before
  // the page learns that listening has started.
  await state.whileListening.get(event)?.();
  return async () => {
    listener.active = false;
    state.listeners = state.listeners.filter((l) => l !== listener);
  };
}

// To every window, the sender included: the page's own listeners get it
// once the shell has sent it on.
export async function emit(event, payload) {
  const shape = description.events[event];
  const problem = shape
    ? keysProblem(shape, payload, `the payload of ${event}`)
    : `emitting ${show(event)}, which is no event`;
  if (problem) return refuse(problem);
  state.emitted.push({ event, payload: copy(payload) });
  await Promise.resolve();
  deliver(event, payload);
  return null;
}

function opened(request) {
  state.opened.push(request);
  if (state.openingFails !== undefined) return Promise.reject(state.openingFails);
  return Promise.resolve(null);
}

export const opener = {
  async openUrl(url) {
    if (typeof url !== 'string') return refuse(`opening the address ${show(url)}`);
    return opened({ url });
  },
  async revealItemInDir(path) {
    if (typeof path !== 'string') return refuse(`revealing the path ${show(path)}`);
    return opened({ path });
  },
};

const windowRequest = (request) => async () => {
  state.windowRequests.push(request);
  return null;
};

export const appWindow = {
  show: windowRequest('show'),
  startDragging: windowRequest('startDragging'),
  toggleMaximize: windowRequest('toggleMaximize'),
};

export const app = {
  getVersion: async () => '0.1.0',
};

beforeEach(() => fakeBridge.reset());

afterEach(() => {
  const refusals = fakeBridge.takeRefusals();
  if (refusals.length) {
    throw new Error(`The fake bridge refused:\n  ${refusals.join('\n  ')}`);
  }
});
